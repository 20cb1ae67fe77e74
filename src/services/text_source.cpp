#include "services/text_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ggx {

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // A folder opens for reading on some systems and then reads as empty; it is
  // no file to play or run.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    errno = EISDIR;
    return nullptr;
  }
  // Binary: the field reader knows every line-end form itself.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  std::unique_ptr<FileSource> source(new FileSource(file));
  // Kept rather than sought back over, so a pipe reads the same as a file.
  constexpr std::array<char, 3> kByteOrderMark = {'\xEF', '\xBB', '\xBF'};
  source->leadSize_ = std::fread(source->lead_.data(), 1, source->lead_.size(), file);
  if (source->leadSize_ == kByteOrderMark.size() && source->lead_ == kByteOrderMark) {
    source->leadSize_ = 0;
  }
  return source;
}

bool isThereButNoFile(const std::string& name) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

std::unique_ptr<TextSource> openTextFile(const std::string& name) {
  return FileSource::open(name);
}

FileSource::~FileSource() {
  std::fclose(file_);
}

std::size_t FileSource::read(char* into, std::size_t capacity) {
  if (leadAt_ < leadSize_) {
    const std::size_t count = std::min(capacity, leadSize_ - leadAt_);
    std::memcpy(into, lead_.data() + leadAt_, count);
    leadAt_ += count;
    return count;
  }
  return std::fread(into, 1, capacity, file_);
}

std::size_t MemorySource::read(char* into, std::size_t capacity) {
  const std::size_t count = std::min(capacity, text_.size() - position_);
  std::memcpy(into, text_.data() + position_, count);
  position_ += count;
  return count;
}

}  // namespace ggx
