#include "interp/text_source.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace ggx {

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
  if (path.empty()) return nullptr;
  // A folder opens for reading on some systems and then reads as empty; it is
  // no file to play or run.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return nullptr;
  // Binary: the field reader knows every line-end form itself.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  return std::unique_ptr<FileSource>(new FileSource(file));
}

FileSource::~FileSource() {
  std::fclose(file_);
}

std::size_t FileSource::read(char* into, std::size_t capacity) {
  return std::fread(into, 1, capacity, file_);
}

std::size_t MemorySource::read(char* into, std::size_t capacity) {
  const std::size_t count = std::min(capacity, text_.size() - position_);
  std::memcpy(into, text_.data() + position_, count);
  position_ += count;
  return count;
}

}  // namespace ggx
