// The field reader, which cuts script files into tokens and sequence files
// into fields, on any text. Three readers of the same text must agree field
// for field: one fed in large blocks, one fed in small pieces of changing
// size (so that every line end, quote and cut can fall on a block boundary),
// and a plain character-by-character model of the rules.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "services/field_reader.h"
#include "services/text_source.h"

namespace {

using ggx::fuzz::check;

/// Hands out its text a few bytes at a time, the sizes following a pattern.
class PieceSource final : public ggx::TextSource {
 public:
  PieceSource(std::string text, std::uint8_t pattern) : text_(std::move(text)), state_(pattern) {}
  std::size_t read(char* into, std::size_t capacity) override {
    state_ = static_cast<std::uint8_t>(state_ * 37 + 11);
    const std::size_t piece = 1 + state_ % 7;
    const std::size_t count = std::min({capacity, piece, text_.size() - position_});
    std::memcpy(into, text_.data() + position_, count);
    position_ += count;
    return count;
  }

 private:
  std::string text_;
  std::uint8_t state_;
  std::size_t position_ = 0;
};

/// The field rules, one character at a time over the whole text.
class ModelReader {
 public:
  explicit ModelReader(std::string_view text) : text_(text) {}

  bool atEnd() const { return at_ == text_.size(); }

  std::string next() {
    std::string field;
    skipBlanks();
    if (atEnd()) return field;
    if (text_[at_] == '"') {
      ++at_;
      while (true) {
        if (field.size() == ggx::kMaxFieldLength) return cut(field);
        if (atEnd()) return field;
        const char c = text_[at_++];
        if (c == '"') break;
        field += c;
      }
      skipBlanks();
      consumeSeparator();
      return field;
    }
    while (true) {
      if (field.size() == ggx::kMaxFieldLength) return cut(field);
      if (atEnd()) return field;
      const char c = text_[at_];
      if (c == ',' || c == '\r' || c == '\n') {
        consumeSeparator();
        return field;
      }
      field += c;
      ++at_;
    }
  }

 private:
  static bool isBlank(char c) { return c == ' ' || c == '\t'; }

  void skipBlanks() {
    while (!atEnd() && isBlank(text_[at_])) ++at_;
  }

  void consumeSeparator() {
    if (atEnd()) return;
    const char c = text_[at_];
    if (c == ',' || c == '\n') {
      ++at_;
    } else if (c == '\r') {
      ++at_;
      if (!atEnd() && text_[at_] == '\n') ++at_;
    }
  }

  /// A field that reached the length limit: its last character is read again,
  /// unless it is a blank.
  std::string cut(std::string& field) {
    if (isBlank(field.back())) {
      skipBlanks();
      consumeSeparator();
    } else {
      --at_;
    }
    return field;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::uint8_t pattern = size > 0 ? data[0] : 0;
  ggx::FieldReader blocks(std::make_unique<ggx::MemorySource>(text));
  ggx::FieldReader pieces(std::make_unique<PieceSource>(text, pattern));
  ModelReader model(text);

  // Every read either takes at least one character or ends the text, so a
  // text of n characters gives at most n + 1 fields; a few more prove it.
  for (std::size_t reads = 0; reads <= size + 2; ++reads) {
    const bool ended = model.atEnd();
    check(blocks.atEnd() == ended, "block reader: end of text");
    check(pieces.atEnd() == ended, "piece reader: end of text");
    if (ended) {
      check(blocks.next().empty() && pieces.next().empty(), "reading at the end gives nothing");
      check(blocks.atEnd() && pieces.atEnd(), "the end stays the end");
      return 0;
    }
    const std::string expected = model.next();
    check(expected.size() <= ggx::kMaxFieldLength, "model: field length");
    check(blocks.next() == expected, "block reader: field differs from the model");
    check(pieces.next() == expected, "piece reader: field differs from the model");
  }
  check(false, "the text never ends");
  return 0;
}
