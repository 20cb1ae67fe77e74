#include "imports/sequence_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imports/sequence_file.h"

namespace ggx::seq {

SequenceWriter::SequenceWriter(std::string path) : path_(std::move(path)) {
  std::string pattern = path_ + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    fail();
    return;
  }
  temporary_ = pattern;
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

SequenceWriter::~SequenceWriter() {
  if (file_ != nullptr) std::fclose(file_);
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

void SequenceWriter::frame(const DisplayFrame& frame, int frameLengthMs) {
  put("    " + frameLine(frame, frameLengthMs) + "\r\n");
}

bool SequenceWriter::commit() {
  put(sequenceFooter());
  if (file_ == nullptr) return false;
  if (std::fflush(file_) != 0) fail();
  if (std::fclose(file_) != 0) fail();
  file_ = nullptr;
  if (!error_.empty()) return false;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    fail();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace ggx::seq
