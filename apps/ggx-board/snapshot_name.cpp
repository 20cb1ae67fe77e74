#include "snapshot_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ggx::board {

std::string SnapshotName::forStep(std::uint64_t step) const {
  if (!numbered) return text;
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      name += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      name += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    const bool zeros = j < text.size() && text[j] == '0';
    std::size_t width = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9')
      width = width * 10 + static_cast<std::size_t>(text[j++] - '0');
    std::string number = std::to_string(step);
    if (number.size() < std::min<std::size_t>(width, 20)) {
      number.insert(0, std::min<std::size_t>(width, 20) - number.size(), zeros ? '0' : ' ');
    }
    name += number;
    i = j;  // the 'd'
  }
  return name;
}

std::optional<SnapshotName> SnapshotName::parse(const std::string& text) {
  int conversions = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j >= text.size() || text[j] != 'd') return std::nullopt;
    ++conversions;
    i = j;
  }
  if (conversions > 1) return std::nullopt;
  return SnapshotName{text, conversions == 1};
}

std::string notAFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // A FIFO or a device would take the picture only if someone happened to be
  // reading it, and opening one here would wait for that reader.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return "cannot write " + path + ": not a regular file (a PNG is written to a file)";
  }
  return {};
}

std::string checkWritable(const std::string& path) {
  if (std::string refused = notAFile(path); !refused.empty()) return refused;
  std::error_code error;
  const bool existed = std::filesystem::exists(path, error);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return "cannot write " + path + ": " + std::strerror(errno);
  std::fclose(file);
  if (!existed) std::remove(path.c_str());
  return {};
}

}  // namespace ggx::board
