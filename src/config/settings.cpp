#include "config/settings.h"

#include <algorithm>
#include <array>

#include "config/number_reader.h"
#include "services/field_reader.h"

namespace ggx {
namespace {

/// Lines of a text source: a line ends at LF, a CR before it is dropped;
/// an empty line once the source has ended.
class LineReader {
 public:
  explicit LineReader(TextSource& source) : source_(source) {}

  std::string next() {
    std::string line;
    while (true) {
      if (position_ == size_) {
        size_ = source_.read(buffer_.data(), buffer_.size());
        position_ = 0;
        if (size_ == 0) break;
      }
      const char* begin = buffer_.data() + position_;
      const char* end = buffer_.data() + size_;
      const char* lineEnd = std::find(begin, end, '\n');
      const std::size_t room = kMaxFieldLength - std::min(kMaxFieldLength, line.size());
      line.append(begin, std::min(static_cast<std::size_t>(lineEnd - begin), room));
      position_ = static_cast<std::size_t>(lineEnd - buffer_.data());
      if (lineEnd != end) {
        ++position_;
        break;
      }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  TextSource& source_;
  std::array<char, 4096> buffer_{};
  std::size_t position_ = 0;
  std::size_t size_ = 0;
};

// A number in the echo: a blank before it when 0 or more, its minus sign otherwise.
std::string echoNumber(std::int32_t value) {
  return value >= 0 ? " " + std::to_string(value) : std::to_string(value);
}

}  // namespace

Settings loadSettings(TextSource& file) {
  LineReader lines(file);
  Settings settings;
  settings.portName = lines.next();
  settings.portName.erase(settings.portName.find_last_not_of(' ') + 1);
  for (std::int32_t* field : {&settings.panelCount, &settings.fDelay, &settings.hDelay,
                              &settings.vDelay, &settings.rDelay}) {
    *field = readInteger(lines.next());
  }
  return settings;
}

std::string settingsEcho(const Settings& settings) {
  return "F_delay=" + echoNumber(settings.fDelay) + " H_delay=" + echoNumber(settings.hDelay) +
         "\r\n" + "V_delay=" + echoNumber(settings.vDelay) +
         " R_delay=" + echoNumber(settings.rDelay) + "\r\n" +
         "Number of Panels=" + echoNumber(settings.panelCount) + "\r\n";
}

std::string settingsFileText(const Settings& settings) {
  std::string text = settings.portName + "\r\n";
  for (std::int32_t value :
       {settings.panelCount, settings.fDelay, settings.hDelay, settings.vDelay, settings.rDelay}) {
    text += std::to_string(value) + "\r\n";
  }
  return text;
}

}  // namespace ggx
