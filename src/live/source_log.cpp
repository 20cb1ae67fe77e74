#include "live/source_log.h"

#include <vector>

#include "live/universe_list.h"

namespace ggx::live {

namespace {

/// Sources with news waiting at most: past it, news is counted, not gathered.
constexpr std::size_t kMaxPending = 64;

// "appeared on universes 1-6"; "appeared" for news of no universe.
std::string clause(SourceLog::Change change, const std::set<int>& universes,
                   const std::string& detail) {
  std::vector<int> numbers;
  for (const int universe : universes) {
    if (universe >= 0) numbers.push_back(universe);
  }
  const std::string which = numbers.empty() ? ""
                                            : (numbers.size() == 1 ? "universe " : "universes ") +
                                                  universeRanges(numbers);
  switch (change) {
    case SourceLog::Change::Appeared:
      return which.empty() ? "appeared" : "appeared on " + which;
    case SourceLog::Change::TookOver:
      return "took over " + which;
    case SourceLog::Change::Gone:
      return which.empty() ? "gone" : "gone from " + which;
    case SourceLog::Change::Outranked:
      return "outranked on " + which + detail;
  }
  return {};
}

}  // namespace

void SourceLog::note(const std::string& source, Change change, int universe, double now,
                     const std::string& detail) {
  auto found = pending_.find(source);
  if (found == pending_.end()) {
    if (pending_.size() >= kMaxPending) {
      ++heldBack_;
      return;
    }
    found = pending_.emplace(source, News{now, now, {}, {}}).first;
  }
  News& news = found->second;
  news.last = now;
  news.universes[change].insert(universe);
  if (change == Change::Outranked) news.detail = detail;
}

void SourceLog::flush(double now, const std::function<void(std::string)>& log, bool all) {
  rollWindow(now, log);
  for (auto it = pending_.begin(); it != pending_.end();) {
    const News& news = it->second;
    if (!all && now - news.last < kGatherQuiet && now - news.first < kGatherMost) {
      ++it;
      continue;
    }
    std::string line = it->first;
    const char* separator = " ";
    for (const auto& [change, universes] : news.universes) {
      line += separator + clause(change, universes, news.detail);
      separator = "; ";
    }
    write(line, now, log);
    it = pending_.erase(it);
  }
  if (all) tellHeldBack(log);
}

void SourceLog::rollWindow(double now, const std::function<void(std::string)>& log) {
  if (windowStart_ >= 0 && now - windowStart_ < kLogWindow) return;
  tellHeldBack(log);
  windowStart_ = now;
  linesInWindow_ = 0;
}

void SourceLog::tellHeldBack(const std::function<void(std::string)>& log) {
  if (heldBack_ == 0) return;
  log(std::to_string(heldBack_) + " more source changes not logged one by one (at most " +
      std::to_string(kLinesPerWindow) + " lines in " + std::to_string(kLogWindowSeconds) + " s)");
  heldBack_ = 0;
}

void SourceLog::write(const std::string& line, double now,
                      const std::function<void(std::string)>& log) {
  rollWindow(now, log);
  if (linesInWindow_ >= kLinesPerWindow) {
    ++heldBack_;
    return;
  }
  ++linesInWindow_;
  log(line);
}

}  // namespace ggx::live
