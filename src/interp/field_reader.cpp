#include "interp/field_reader.h"

namespace ggx {
namespace {

constexpr std::size_t kBlockSize = 1 << 16;

bool isBlank(int c) {
  return c == ' ' || c == '\t';
}
bool endsPlainField(char c) {
  return c == ',' || c == '\n' || c == '\r';
}

}  // namespace

FieldReader::FieldReader(std::unique_ptr<TextSource> source)
    : source_(std::move(source)), buffer_(kBlockSize) {}

bool FieldReader::fill() {
  if (position_ < size_) return true;
  if (ended_) return false;
  size_ = source_->read(buffer_.data(), buffer_.size());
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
    std::size_t end = position_;
    while (end < limit && !endsPlainField(buffer_[end])) ++end;
    field.append(buffer_.data() + position_, end - position_);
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
