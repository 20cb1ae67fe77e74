#include "services/field_reader.h"

#include <bit>

#if defined(__SSE2__) && !defined(GGX_PORTABLE)
#include <emmintrin.h>
#endif

namespace ggx {
namespace {

constexpr std::size_t kBlockSize = 1 << 16;

bool isBlank(int c) {
  return c == ' ' || c == '\t';
}
bool endsPlainField(char c) {
  return c == ',' || c == '\n' || c == '\r';
}

/// The first comma, CR or LF in [from, to), or `to`.
const char* findPlainFieldEnd(const char* from, const char* to) {
#if defined(__SSE2__) && !defined(GGX_PORTABLE)
  // A frame line runs to thousands of characters without a separator, so
  // sixteen are tested at a time.
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  for (; to - from >= 16; from += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, comma), _mm_cmpeq_epi8(chunk, lineFeed)),
                     _mm_cmpeq_epi8(chunk, carriageReturn));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return from + std::countr_zero(mask);
  }
#endif
  while (from < to && !endsPlainField(*from)) ++from;
  return from;
}

}  // namespace

FieldReader::FieldReader(std::unique_ptr<TextSource> source)
    : source_(std::move(source)), buffer_(std::make_unique_for_overwrite<char[]>(kBlockSize)) {}

bool FieldReader::fill() {
  if (position_ < size_) return true;
  if (ended_) return false;
  size_ = source_->read(buffer_.get(), kBlockSize);
  position_ = 0;
  if (size_ == 0) ended_ = true;
  return size_ > 0;
}

int FieldReader::peek() {
  if (reread_ >= 0) return reread_;
  if (!fill()) return -1;
  return static_cast<unsigned char>(buffer_[position_]);
}

bool FieldReader::atEnd() {
  return peek() < 0;
}

void FieldReader::skipBlanks() {
  while (isBlank(peek())) {
    if (reread_ >= 0)
      reread_ = -1;
    else
      ++position_;
  }
}

void FieldReader::consumeSeparator() {
  const int c = peek();
  if (c != ',' && c != '\n' && c != '\r') return;
  if (reread_ >= 0)
    reread_ = -1;
  else
    ++position_;
  if (c == '\r' && peek() == '\n' && reread_ < 0) ++position_;
}

void FieldReader::endCutField(std::string& field) {
  const char last = field.back();
  if (isBlank(last)) {
    skipBlanks();
    consumeSeparator();
  } else {
    reread_ = static_cast<unsigned char>(last);
  }
}

void FieldReader::readQuoted(std::string& field) {
  while (true) {
    if (field.size() == kMaxFieldLength) return endCutField(field);
    const int c = peek();
    if (c < 0) return;
    if (reread_ >= 0)
      reread_ = -1;
    else
      ++position_;
    if (c == '"') break;
    field += static_cast<char>(c);
  }
  skipBlanks();
  consumeSeparator();
}

void FieldReader::readPlain(std::string& field) {
  if (reread_ >= 0) {
    const char c = static_cast<char>(reread_);
    if (endsPlainField(c)) return consumeSeparator();
    reread_ = -1;
    field += c;
  }
  while (fill()) {
    // Scan the buffered block for the end of the field in one pass.
    const std::size_t room = kMaxFieldLength - field.size();
    const std::size_t limit = std::min(size_, position_ + room);
    const std::size_t end = static_cast<std::size_t>(
        findPlainFieldEnd(buffer_.get() + position_, buffer_.get() + limit) - buffer_.get());
    field.append(buffer_.get() + position_, end - position_);
    position_ = end;
    if (field.size() == kMaxFieldLength) return endCutField(field);
    if (end < size_) return consumeSeparator();
  }
}

void FieldReader::next(std::string& field) {
  field.clear();
  skipBlanks();
  const int first = peek();
  if (first < 0) return;
  if (first == '"') {
    if (reread_ >= 0)
      reread_ = -1;
    else
      ++position_;
    readQuoted(field);
  } else {
    readPlain(field);
  }
}

std::string FieldReader::next() {
  std::string field;
  next(field);
  return field;
}

}  // namespace ggx
