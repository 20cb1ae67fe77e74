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

namespace ggx::seq {

SequenceWriter::SequenceWriter(std::string path) : path_(std::move(path)) {
  if (path_ == "-") {
    file_ = stdout;
    ownsFile_ = false;
    return;
  }
  struct stat entry {};
  if (::lstat(path_.c_str(), &entry) != 0) {
    if (errno == ENOENT) {
      openTemporaryBeside(path_);
    } else {
      fail();
    }
    return;
  }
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
      openTemporaryBeside(resolved);
      return;
    }
  }
  if (S_ISREG(entry.st_mode)) {
    openTemporaryBeside(path_);
  } else if (S_ISDIR(entry.st_mode)) {
    errno = EISDIR;
    fail();
  } else {
    openDirectly();  // a FIFO, a device: it cannot be replaced, only written
  }
}

void SequenceWriter::openTemporaryBeside(const std::string& target) {
  target_ = target;
  std::string pattern = target + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    fail();
    return;
  }
  temporary_ = pattern;
  removal_.emplace(temporary_);
  // mkstemp makes the file private; the sequence gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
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
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail();
}

void SequenceWriter::begin(std::size_t frameCount, std::string_view note) {
  put(sequenceHeader(frameCount, note));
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
