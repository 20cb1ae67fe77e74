#include "imports/sequence_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "imports/sequence_file.h"
#include "imports/sequence_info.h"
#include "platform/files.h"

namespace ggx::seq {

namespace {

/// The standard stream that is already the file `entry` names, if any: a
/// file the shell opened for it (">> log.txt") must be written where the
/// stream stands, not replaced under it.
std::FILE* standardStreamFor(const FileEntry& entry) {
  for (std::FILE* stream : {stdout, stderr}) {
    if (sameFile(entry.identity, entryOf(stream).identity)) return stream;
  }
  return nullptr;
}

/// The folder part of a path, with its slash ("" for a name in the current folder).
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

SequenceWriter::SequenceWriter(std::string path, std::uint64_t byteLimit)
    : path_(std::move(path)), byteLimit_(byteLimit) {
  if (path_ == "-") {
    writeStream(stdout);
    return;
  }
  struct stat entry {};
  if (::lstat(path_.c_str(), &entry) != 0) {
    if (errno == ENOENT) {
      openTemporaryBeside(path_, std::nullopt);
    } else {
      fail();
    }
    return;
  }
  std::string target = path_;
  if (S_ISLNK(entry.st_mode)) {
    // Followed: what the link points to is what the user means to write.
    if (::stat(path_.c_str(), &entry) != 0) {
      error_ = "cannot write " + path_ + ": it is a symbolic link to nothing";
      return;
    }
    if (S_ISREG(entry.st_mode)) {
      char resolved[PATH_MAX];
      if (::realpath(path_.c_str(), resolved) == nullptr) {
        fail();
        return;
      }
      target = resolved;
    }
  }
  if (S_ISREG(entry.st_mode)) {
    if (std::FILE* stream = standardStreamFor(followFile(target))) {
      writeStream(stream);
    } else {
      openTemporaryBeside(target, static_cast<unsigned>(entry.st_mode & 0777));
    }
  } else if (S_ISDIR(entry.st_mode)) {
    errno = EISDIR;
    fail();
  } else {
    openDirectly();  // a FIFO, a device: it cannot be replaced, only written
  }
}

void SequenceWriter::writeStream(std::FILE* stream) {
  file_ = stream;
  standardStream_ = stream;
  ownsFile_ = false;
}

std::FILE* SequenceWriter::summaryStream() const {
  if (!writesDirectly()) return stdout;
  return standardStream_ == stderr ? stdout : stderr;
}

void SequenceWriter::openTemporaryBeside(const std::string& target,
                                         std::optional<unsigned> keptMode) {
  target_ = target;
  // A short name of its own, so that a target whose name is as long as the
  // system allows can still have one beside it.
  std::string pattern = folderOf(target) + "ggx-seq.XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    fail();
    return;
  }
  temporary_ = pattern;
  removal_.emplace(temporary_);
  // mkstemp makes the file private; the sequence gets the permissions of the
  // file it replaces, or the usual ones.
  mode_t mode = 0;
  if (keptMode) {
    mode = static_cast<mode_t>(*keptMode);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    fail();
    ::close(fd);
  }
}

void SequenceWriter::openDirectly() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fail();
    return;
  }
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    fail();
    ::close(fd);
  }
}

SequenceWriter::~SequenceWriter() {
  if (file_ != nullptr && ownsFile_) std::fclose(file_);
  if (!committed_ && !temporary_.empty()) std::remove(temporary_.c_str());
}

void SequenceWriter::fail() {
  if (error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(errno);
}

void SequenceWriter::put(std::string_view text) {
  if (file_ == nullptr || !error_.empty()) return;
  // Checked before the write, so that the limit is never passed.
  if (text.size() > byteLimit_ - written_) {
    error_ = "cannot write " + path_ + ": the sequence grows past the limit of " +
             std::to_string(byteLimit_) + " bytes" + byteLimitHint();
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail();
  written_ += text.size();
}

void SequenceWriter::begin(std::size_t frameCount, std::string_view note) {
  const std::string header = sequenceHeader(frameCount, note);
  // Dark frames of one-digit lengths: what no sequence of these frames takes less than.
  const std::uint64_t least =
      header.size() + frameCount * frameBytes(0, 1) + sequenceFooter().size();
  if (std::string problem = byteLimitProblem(
          "the sequence of " + std::to_string(frameCount) + " frames", least, byteLimit_, true);
      !problem.empty() && error_.empty()) {
    error_ = "cannot write " + path_ + ": " + problem;
    return;
  }
  put(header);
}

bool SequenceWriter::frame(const DisplayFrame& frame, int frameLengthMs) {
  put("    " + frameLine(frame, frameLengthMs) + "\r\n");
  const int lit = litPixels(frame);
  leastLit_ = frames_ == 0 ? lit : std::min(leastLit_, lit);
  mostLit_ = std::max(mostLit_, lit);
  lengthMs_ += frameLengthMs;
  ++frames_;
  return error_.empty();
}

std::string SequenceWriter::summary() const {
  char line[160];
  std::snprintf(line, sizeof line, ": %zu %s, %.2f s, %d to %d lit pixels a frame", frames_,
                frames_ == 1 ? "frame" : "frames", static_cast<double>(lengthMs_) / 1000.0,
                leastLit_, mostLit_);
  return path_ + line;
}

bool SequenceWriter::commit() {
  put(sequenceFooter());
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0) fail();
  if (ownsFile_ && std::fclose(file_) != 0) fail();
  file_ = nullptr;
  if (!error_.empty()) return false;
  if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail();
    return false;
  }
  removal_.reset();  // the name is the target's now
  committed_ = true;
  return true;
}

std::string outputIsInputProblem(const std::string& output,
                                 const std::vector<std::string>& inputs) {
  const FileEntry written = output == "-" ? entryOf(stdout) : followFile(output);
  for (const std::string& input : inputs) {
    const FileEntry read = input == "-" ? entryOf(stdin) : followFile(input);
    if (sameFile(written.identity, read.identity)) {
      return "cannot write " + output + ": it is the input " +
             (input == "-" ? std::string("(standard input)") : input) +
             ", which the sequence would replace";
    }
  }
  return {};
}

std::string writeSequence(const std::string& path, std::size_t frameCount, std::string_view note,
                          int frameLengthMs, const std::function<void(const FrameSink&)>& produce) {
  SequenceWriter writer(path);
  if (!writer.error().empty()) return writer.error();
  writer.begin(frameCount, note);
  produce([&](const DisplayFrame& frame) { return writer.frame(frame, frameLengthMs); });
  writer.commit();
  return writer.error();
}

}  // namespace ggx::seq
