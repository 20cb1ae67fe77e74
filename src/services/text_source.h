// Where the field reader gets its characters: an ordinary file read in large
// blocks, or text held in memory (tests, fuzzing).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace ggx {

class TextSource {
 public:
  virtual ~TextSource() = default;
  /// Fills up to `capacity` bytes; returns how many, 0 once the source has ended.
  virtual std::size_t read(char* into, std::size_t capacity) = 0;
  /// How many bytes a reader needs room for at a time: a source held in
  /// memory needs no more than it holds.
  virtual std::size_t blockSize() const { return kTextBlockSize; }
  /// Which file is open, to tell it from another name for the same file;
  /// unknown for a text that is no file.
  virtual FileIdentity identity() const { return {}; }

  /// Reads are made in blocks of this size.
  static constexpr std::size_t kTextBlockSize = std::size_t{1} << 16;
};

/// Opens a text by name for reading; nothing when there is no such text to
/// read, with errno saying why. A run opens its settings, script and sequence
/// files through one.
using TextOpener = std::function<std::unique_ptr<TextSource>(const std::string& name)>;

/// Whether `name` leads, through any links, to something that is there but
/// is no regular file: a folder, a device (/dev/zero never ends), a FIFO (its
/// open waits for a writer that may never come). False when nothing is there.
bool isThereButNoFile(const std::string& name);

/// Opens a local file as FileSource does: the opener of an ordinary run.
std::unique_ptr<TextSource> openTextFile(const std::string& name);

class FileSource final : public TextSource {
 public:
  /// Opens a file for reading; nothing, with errno saying why, when it cannot
  /// be opened or is a folder. A UTF-8 byte-order mark at its start (as Windows editors save
  /// one) is passed over: the text begins behind it.
  static std::unique_ptr<FileSource> open(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t read(char* into, std::size_t capacity) override;

  FileIdentity identity() const override { return identityOf(file_); }

 private:
  explicit FileSource(std::FILE* file) : file_(file) {}
  std::FILE* file_;
  /// The first bytes, read to look for the mark, when they are not one.
  std::array<char, 3> lead_{};
  std::size_t leadSize_ = 0;
  std::size_t leadAt_ = 0;
};

class MemorySource final : public TextSource {
 public:
  explicit MemorySource(std::string text) : text_(std::move(text)) {}
  std::size_t read(char* into, std::size_t capacity) override;
  std::size_t blockSize() const override { return std::max<std::size_t>(text_.size(), 1); }

 private:
  std::string text_;
  std::size_t position_ = 0;
};

}  // namespace ggx
