// Fields of a text file, as scripts and sequence files are read: a field ends
// at a comma or a line end (LF, CR LF or CR alone), which is consumed; leading
// blanks and tabs are skipped; a field that opens with a double quote runs to
// the next double quote. A field holds at most 4096 characters: a longer run
// is cut there and its last character, unless it is a blank or tab, is read
// again as the first character of the next field, so the pieces of a long
// line overlap by one character.
#pragma once

#include <memory>
#include <string>

#include "services/text_source.h"

namespace ggx {

inline constexpr std::size_t kMaxFieldLength = 4096;

class FieldReader {
 public:
  explicit FieldReader(std::unique_ptr<TextSource> source);

  /// Reads the next field into `field` (its storage is reused). Reading at the
  /// end of the file gives an empty field.
  void next(std::string& field);
  std::string next();

  /// True when no character is left unread (a character to be read again counts as unread).
  bool atEnd();

 private:
  bool fill();
  int peek();
  void skipBlanks();
  /// Consumes one comma or line end if one comes next.
  void consumeSeparator();
  void readQuoted(std::string& field);
  void readPlain(std::string& field);
  /// Ends a field cut at the length limit.
  void endCutField(std::string& field);

  std::unique_ptr<TextSource> source_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;  ///< a block of the source, filled before it is read
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  int reread_ = -1;  ///< the character to be read again, or -1
};

}  // namespace ggx
