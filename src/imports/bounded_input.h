// Input read with a bound on what it may cost: text read whole only up to
// the most any drawing can use, and a stream that cannot seek (a pipe)
// copied to a temporary file only up to a size and only while every write of
// the copy succeeds, so that neither memory nor the temporary folder is
// filled, and a copy cut short is never read as if it were whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"

namespace ggx::seq {

/// The most a GIF from a pipe is copied for: past it, it is to be given as a file.
inline constexpr std::uint64_t kMostPipeCopy = std::uint64_t{1} << 30;

enum class ReadOutcome { Read, TooLong, Failed };

/// Reads `file` to its end into `text`, but no more than `most` bytes:
/// TooLong as soon as there are more; Failed with errno set when a read fails.
ReadOutcome readAtMost(std::FILE* file, std::size_t most, std::string& text);

/// A copy of `in` in a temporary file of the system's temporary folder,
/// open for reading from its start (its reader()): it can be read twice, and
/// nothing is left behind (platform/files.h says when its name goes). Nothing, with
/// `problem` saying why, when the copy cannot be made, when a write of it
/// fails ("disk full" when the folder is), or when `in` holds more than `most`
/// bytes.
std::unique_ptr<TemporaryFile> rewindableCopy(std::istream& in, std::uint64_t most,
                                              std::string& problem);

}  // namespace ggx::seq
