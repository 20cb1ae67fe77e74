#include "imports/bounded_input.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ggx::seq {
namespace {

// A full disk, or the user's quota of it (which Windows does not name).
bool diskFull(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC;
}

std::string writeFailure(int error) {
  const std::string reason = diskFull(error) ? std::string("disk full")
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

std::unique_ptr<TemporaryFile> rewindableCopy(std::istream& in, std::uint64_t most,
                                              std::string& problem) {
  std::unique_ptr<TemporaryFile> copy = TemporaryFile::create();
  if (!copy) {
    problem = "cannot copy it to read it twice: " + std::string(std::strerror(errno));
    return nullptr;
  }
  std::FILE* out = copy->writer();
  std::array<char, 65536> block{};
  std::uint64_t copied = 0;
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > most - copied) {
      problem = "more than " + std::to_string(most) +
                " bytes from a pipe, more than is copied to read it twice; give it as a file";
      return nullptr;
    }
    copied += got;
    if (std::fwrite(block.data(), 1, got, out) != got) {
      problem = writeFailure(errno);
      return nullptr;
    }
  }
  if (in.bad()) {
    problem = "cannot be read: " + std::string(std::strerror(errno));
    return nullptr;
  }
  if (std::fflush(out) != 0) {
    problem = writeFailure(errno);
    return nullptr;
  }
  return copy;
}

}  // namespace ggx::seq
