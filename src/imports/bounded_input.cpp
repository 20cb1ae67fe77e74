#include "imports/bounded_input.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace ggx::seq {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string writeFailure(int error) {
  const std::string reason = error == ENOSPC || error == EDQUOT ? std::string("disk full")
                                                                : std::string(std::strerror(error));
  return "cannot copy it to read it twice: " + reason + " (the temporary folder, TMPDIR)";
}

}  // namespace

ReadOutcome readAtMost(std::FILE* file, std::size_t most, std::string& text) {
  text.clear();
  std::array<char, 65536> block{};
  std::size_t got = 0;
  while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
    if (got > most - text.size()) return ReadOutcome::TooLong;
    text.append(block.data(), got);
  }
  return std::ferror(file) != 0 ? ReadOutcome::Failed : ReadOutcome::Read;
}

std::optional<std::ifstream> rewindableCopy(std::istream& in, std::uint64_t most,
                                            std::string& problem) {
  std::error_code ignored;
  std::string path = (std::filesystem::temp_directory_path(ignored) / "ggx-seq.XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    problem = "cannot copy it to read it twice: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  // The reading side is opened before the name goes, the writing side is the
  // descriptor itself; neither holds anything of the other's.
  std::ifstream copy(path, std::ios::binary);
  ::unlink(path.c_str());
  const std::unique_ptr<std::FILE, FileCloser> out(::fdopen(fd, "wb"));
  if (!out) ::close(fd);
  if (!copy || !out) {
    problem = "cannot copy it to read it twice: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  std::array<char, 65536> block{};
  std::uint64_t copied = 0;
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > most - copied) {
      problem = "more than " + std::to_string(most) +
                " bytes from a pipe, more than is copied to read it twice; give it as a file";
      return std::nullopt;
    }
    copied += got;
    if (std::fwrite(block.data(), 1, got, out.get()) != got) {
      problem = writeFailure(errno);
      return std::nullopt;
    }
  }
  if (in.bad()) {
    problem = "cannot be read: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  if (std::fflush(out.get()) != 0) {
    problem = writeFailure(errno);
    return std::nullopt;
  }
  return copy;
}

}  // namespace ggx::seq
