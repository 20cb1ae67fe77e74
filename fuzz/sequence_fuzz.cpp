// The sequence reader and its frame decoder on any file, driven the way a
// command drives them: the file is an in-memory file opened by name, frames go
// to a recording port (or, for an export, to a memory stream), the console
// has no keys. The first byte of the input picks the command and options; the
// rest is the file. Every frame presented, and the picture left behind, must
// be what a plain model of the reading rules gives: the model gathers each
// frame's whole text first and decodes it four characters at a time, where
// the reader decodes as the fields arrive.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "playback/frame_export.h"
#include "playback/roll.h"
#include "playback/sequence_player.h"
#include "playback/whole_frame.h"
#include "services/field_reader.h"
#include "services/text_source.h"

namespace {

using ggx::DisplayFrame;
using ggx::fuzz::check;

enum class Kind { WholeFrame, Roll, Export, Unknown };

struct Command {
  const char* text;
  Kind kind;
  ggx::RollDirection direction = ggx::RollDirection::Left;
};

constexpr std::array<Command, 8> kCommands = {{
    {"#FRM", Kind::WholeFrame},
    {"#RL", Kind::Roll, ggx::RollDirection::Left},
    {"#RR", Kind::Roll, ggx::RollDirection::Right},
    {"#RD", Kind::Roll, ggx::RollDirection::Down},
    {"#RU", Kind::Roll, ggx::RollDirection::Up},
    {"#WAB", Kind::Export},
    {"#FRMX", Kind::Unknown},
    {"#W", Kind::Export},
}};

// ---- The model ----

int base64Value(char c) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void decodeGroupInto(std::string_view group, std::vector<int>& bytes) {
  int k[4];
  for (std::size_t i = 0; i < 4; ++i) k[i] = i < group.size() ? base64Value(group[i]) : -1;
  if (k[0] < 0) k[0] = 63;
  if (k[1] < 0) k[1] = 63;
  if (k[2] < 0) k[2] = 0;
  if (k[3] < 0) k[3] = 0;
  bytes.push_back(k[0] * 4 + k[1] / 16);
  bytes.push_back((k[1] % 16) * 16 + k[2] / 4);
  bytes.push_back((k[2] % 4) * 64 + k[3]);
}

DisplayFrame frameOf(const std::vector<int>& bytes) {
  DisplayFrame frame;
  for (std::size_t r = 0; r + 4 <= bytes.size(); r += 4) {
    const int y = bytes[r];
    const int x = bytes[r + 2];
    if (y >= 32 || x >= 96) continue;
    const int panel = (y < 16 ? 1 : 3) + (x < 48 ? 0 : 1);
    const int p = (y % 16) * 48 + x % 48;
    frame.panel(panel)[static_cast<std::size_t>(p / 8)] |= static_cast<std::uint8_t>(1 << (p % 8));
  }
  return frame;
}

bool has(std::string_view text, std::string_view marker) {
  return text.find(marker) != std::string_view::npos;
}

/// The four characters at 1-based position `at`, fewer near the end.
std::string_view groupAt(std::string_view text, std::size_t at) {
  return at - 1 < text.size() ? text.substr(at - 1, 4) : std::string_view{};
}

/// The 1-based position where the data of a frame text starts: one past the
/// first ">" found from two characters after the first "=", or 1.
std::size_t dataStart(std::string_view text) {
  const std::size_t equals = text.find('=');
  const std::size_t from = equals == std::string_view::npos ? 1 : equals + 2;  // 0-based
  const std::size_t close = from < text.size() ? text.find('>', from) : std::string_view::npos;
  return close == std::string_view::npos ? 1 : close + 2;
}

/// What the reader has decoded of a frame text cut off by the end of the file:
/// the whole groups from the data start, up to a group holding "<".
DisplayFrame partialFrame(std::string_view text) {
  std::vector<int> bytes;
  for (std::size_t at = dataStart(text); groupAt(text, at).size() == 4; at += 4) {
    if (has(groupAt(text, at), "<")) break;
    decodeGroupInto(groupAt(text, at), bytes);
  }
  return frameOf(bytes);
}

struct ModelResult {
  std::vector<DisplayFrame> presented;
  DisplayFrame last;  ///< the DisplayFrame as the playback leaves it
};

ModelResult modelPlayback(const std::string& file, Kind kind, const DisplayFrame& before) {
  ModelResult result;
  result.last = before;
  ggx::FieldReader fields(std::make_unique<ggx::MemorySource>(file));
  // Between frames every read is followed by the end-of-file test: the field
  // that brings the file to its end is not looked at. Inside a frame a
  // further field is read only while the file has one, and the file's last
  // field still counts.
  const auto read = [&](std::string& into) {
    into = fields.next();
    return !fields.atEnd();
  };
  const auto readMore = [&](std::string& into) {
    if (fields.atEnd()) return false;
    into = fields.next();
    return true;
  };
  std::string field;
  do {
    if (!read(field)) return result;
  } while (!has(field, "Frames"));

  while (read(field)) {
    if (!has(field, "Frame length")) continue;
    result.last = DisplayFrame{};
    std::string frameText = field;
    std::string next;
    while (!has(frameText, "/Frame")) {
      if (!readMore(next)) {
        result.last = partialFrame(frameText);
        return result;
      }
      if (!next.empty()) frameText.append(next, 1);
    }
    std::vector<int> bytes;
    std::string text = frameText;
    std::size_t at = dataStart(text);
    while (true) {
      std::string_view group = groupAt(text, at);
      if (has(group, "<")) break;
      if (group.size() < 4) {
        if (!readMore(text)) {
          result.last = frameOf(bytes);
          return result;
        }
        at = 1;
        group = groupAt(text, at);
        if (has(group, "<")) break;
      }
      decodeGroupInto(group, bytes);
      at += 4;
      if (at > text.size()) {
        if (!readMore(text)) {
          result.last = frameOf(bytes);
          return result;
        }
        at = 1;
      }
    }
    result.last = frameOf(bytes);
    if (kind == Kind::Unknown) return result;
    result.presented.push_back(result.last);
  }
  return result;
}

// ---- The run ----

/// The sequence file, in memory but reachable by name as any file is.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("sequence", MFD_CLOEXEC)) { check(fd_ >= 0, "memfd_create"); }
  std::string put(const std::uint8_t* data, std::size_t size) {
    check(ftruncate(fd_, 0) == 0, "ftruncate");
    std::size_t done = 0;
    while (done < size) {
      const ssize_t written = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      check(written > 0, "pwrite");
      done += static_cast<std::size_t>(written);
    }
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

/// The bytes of an export made into a memory stream; freed when it goes.
struct MemoryStream {
  ~MemoryStream() { std::free(buffer); }
  char* buffer = nullptr;
  std::size_t size = 0;
  int opened = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile memoryFile;
  const ggx::fuzz::InScratchFolder inScratch;  // an export deletes and makes files
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const Command& command = kCommands[options & 7u];
  const bool preview = (options & 8u) != 0;
  const bool paced = (options & 16u) != 0;
  const std::string path = memoryFile.put(data + 1, size - 1);
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

  ggx::fuzz::LimitedServices fakes({SIZE_MAX, SIZE_MAX, 1e300});
  ggx::testing::FakePort& port = fakes.port;
  ggx::ConsoleServices services(fakes.console, fakes.clock);
  ggx::Settings settings;
  settings.portName = "COM1:";
  settings.panelCount = 4;
  if (paced) settings.fDelay = settings.hDelay = settings.vDelay = 50;
  DisplayFrame frame;
  for (auto& panel : frame.panels) panel.fill(0xA5);  // a picture left by an earlier command
  const DisplayFrame before = frame;
  ggx::PlaybackState playback;
  playback.previewOn = preview;
  MemoryStream exported;
  playback.exportState.openFile = [&exported](const std::string&) {
    ++exported.opened;
    return open_memstream(&exported.buffer, &exported.size);
  };
  ggx::Stage stage{port, services, settings, frame, playback};

  try {
    ggx::playSequence(stage, path, command.text);
  } catch (const ggx::ProgramExit&) {
    check(false, "playback ended the program");
  }
  check(!playback.exportState.file, "the export file is closed at the end of the playback");

  const ModelResult model = modelPlayback(file, command.kind, before);
  check(frame == model.last, "the picture left behind differs from the model");

  std::vector<std::vector<std::uint8_t>> expected;
  for (const DisplayFrame& presented : model.presented) {
    switch (command.kind) {
      case Kind::WholeFrame:
        expected.push_back(ggx::buildWholeFrame(presented, 4));
        break;
      case Kind::Roll:
        expected.push_back(ggx::buildRollStep(command.direction, presented));
        break;
      case Kind::Export:
      case Kind::Unknown:
        break;
    }
  }
  check(port.writes == expected, "what reached the port differs from the model");

  if (command.kind == Kind::Export) {
    check(exported.opened == (model.presented.empty() ? 0 : 1), "one export file per playback");
    std::vector<std::uint8_t> records;
    for (const DisplayFrame& presented : model.presented) {
      const auto record = ggx::buildExportRecord(presented);
      records.insert(records.end(), record.begin(), record.end());
    }
    const std::vector<std::uint8_t> written(exported.buffer, exported.buffer + exported.size);
    check(written == records, "the export file differs from the model");
  }
  return 0;
}
