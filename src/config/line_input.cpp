#include "config/line_input.h"

#include "config/number_reader.h"

namespace ggx {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::string> readLineInput(ConsoleServices& console, LineInput& state) {
  std::string line;
  state.quit = false;
  while (true) {
    const Key key = console.readKey();
    // Ctrl-D on an empty line is how a terminal user says there is no answer.
    if (key.empty() || (key == "\x04" && line.empty())) {
      state.endedOnCr = false;
      state.afterKey = false;
      if (line.empty()) {
        state.quit = !key.empty();
        return std::nullopt;
      }
      console.print("\r\n");
      return line;
    }
    const bool lfAfterCr = state.endedOnCr && key == "\n";
    const bool endOfKeyLine = state.afterKey && (key == "\r" || key == "\n");
    state.endedOnCr = endOfKeyLine && key == "\r";
    state.afterKey = false;
    if (lfAfterCr || endOfKeyLine) continue;
    // Arrow and function keys arrive as escape sequences; the answer has no
    // cursor to move, so they do nothing.
    if (key.size() != 1) continue;
    const char c = key.front();
    if (c == '\r' || c == '\n') {
      state.endedOnCr = c == '\r';
      console.print("\r\n");
      return line;
    }
    if (c == '\b' || c == '\x7f') {
      if (!line.empty()) {
        line.pop_back();
        console.print("\b \b");
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') continue;
    line += c;
    console.print(key);
  }
}

std::string firstTextField(std::string_view line) {
  line = skipBlanks(line);
  if (!line.empty() && line.front() == '"') {
    line.remove_prefix(1);
    return std::string(line.substr(0, line.find('"')));
  }
  return std::string(line.substr(0, line.find(',')));
}

std::int32_t firstNumberField(std::string_view line) {
  line = skipBlanks(line);
  return readInteger(line.substr(0, line.find_first_of(", \t")));
}

}  // namespace ggx
