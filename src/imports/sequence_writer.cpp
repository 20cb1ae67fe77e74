#include "imports/sequence_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "imports/sequence_file.h"
#include "imports/sequence_info.h"
#include "platform/files.h"

namespace ggx::seq {

SequenceWriter::SequenceWriter(std::string path) : path_(std::move(path)) {
  if (path_ == "-") {
    file_ = stdout;
    ownsFile_ = false;
    return;
  }
  const OutputPlace place = lookUpOutput(path_);
  switch (place.kind) {
    case OutputKind::Missing:
      openTemporaryBeside(path_);
      break;
    case OutputKind::File:
      openTemporaryBeside(place.file);  // a link's target, when it is one
      break;
    case OutputKind::BrokenLink:
      error_ = "cannot write " + path_ + ": it is a symbolic link to nothing";
      break;
    case OutputKind::Folder:
      errno = EISDIR;
      fail();
      break;
    case OutputKind::Stream:
      openDirectly();  // a FIFO, a device: it cannot be replaced, only written
      break;
    case OutputKind::Unknown:
      fail();
      break;
  }
}

void SequenceWriter::openTemporaryBeside(const std::string& target) {
  target_ = target;
  file_ = createFileBeside(target, temporary_);
  if (file_ == nullptr) {
    fail();
    return;
  }
  removal_.emplace(temporary_);
}

void SequenceWriter::openDirectly() {
  file_ = openForWriting(path_);
  if (file_ == nullptr) fail();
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
  if (!temporary_.empty() && !replaceFile(temporary_, target_)) {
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
