#include "imports/sequence_writer.h"

#include <algorithm>
#include <cerrno>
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

}  // namespace

SequenceWriter::SequenceWriter(std::string path, std::uint64_t byteLimit)
    : path_(std::move(path)), byteLimit_(byteLimit) {
  if (path_ == "-") {
    writeStream(stdout);
    return;
  }
  const OutputPlace place = lookUpOutput(path_);
  switch (place.kind) {
    case OutputKind::Missing:
      openTemporaryBeside(path_, std::nullopt);
      break;
    case OutputKind::File:  // a link's target, when it is one
      if (std::FILE* stream = standardStreamFor(followFile(place.file))) {
        writeStream(stream);
      } else {
        openTemporaryBeside(place.file, place.permissions);
      }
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
  // system allows can still have one beside it. It gets the permissions of
  // the file it replaces, or the usual ones.
  file_ = createFileBeside(target, "ggx-seq.", keptMode, temporary_);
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
  // Later failures are mostly consequences, so the first reason stands.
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
  line_.assign("    ");
  appendFrameLine(line_, frame, frameLengthMs);
  line_ += "\r\n";
  put(line_);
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
  // The result is not needed: a failure is in error() too.
  writer.commit();
  return writer.error();
}

}  // namespace ggx::seq
