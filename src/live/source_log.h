// The log lines about sources, gathered and bounded. A sender of 19
// universes appears on all of them within milliseconds: it gets one line
// naming them, not one a universe. A source's news is gathered until it has
// rested kGatherQuiet (or for kGatherMost at most), then written as one line.
// And however the network behaves (a new source id in every packet, a
// priority that flaps), at most kLinesPerWindow such lines are written in
// kLogWindow; the rest are counted and told as "N more". Lines about the port
// and synchronisation never pass through here: they are never held back.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

namespace ggx::live {

inline constexpr double kGatherQuiet = 0.2;
inline constexpr double kGatherMost = 1.0;
inline constexpr int kLinesPerWindow = 20;
inline constexpr int kLogWindowSeconds = 10;
inline constexpr double kLogWindow = kLogWindowSeconds;

class SourceLog {
 public:
  enum class Change { Appeared, TookOver, Gone, Outranked };

  /// `source` ("E1.31 source \"desk\"", already printable) changed on
  /// `universe` (-1: none) at `now`; `detail` ends an outranked clause.
  void note(const std::string& source, Change change, int universe, double now,
            const std::string& detail = {});

  /// Writes a line about sources at once, within the same bound.
  void line(const std::string& text, double now, const std::function<void(std::string)>& log) {
    write(text, now, log);
  }

  /// Writes the news of sources that have rested, or of all with `all`.
  void flush(double now, const std::function<void(std::string)>& log, bool all = false);

 private:
  struct News {
    double first = 0;
    double last = 0;
    std::map<Change, std::set<int>> universes;
    std::string detail;
  };
  void write(const std::string& line, double now, const std::function<void(std::string)>& log);
  /// Starts a new window once kLogWindow has passed, telling what the last held back.
  void rollWindow(double now, const std::function<void(std::string)>& log);
  void tellHeldBack(const std::function<void(std::string)>& log);

  std::map<std::string, News> pending_;
  double windowStart_ = -1;
  int linesInWindow_ = 0;
  unsigned long long heldBack_ = 0;
};

}  // namespace ggx::live
