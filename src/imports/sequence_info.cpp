#include "imports/sequence_info.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/board_model.h"
#include "link/protocol.h"

namespace ggx::seq {
namespace {

constexpr std::size_t kExportRecordBytes = 512;

struct ModeRow {
  StepMode mode;
  const char* label;
  char delay;  // 'F', 'H', 'V' or 0 for none
};

constexpr ModeRow kRows[] = {
    {StepMode::Whole1, "#FRM, panel count 1", 'F'}, {StepMode::Whole2, "#FRM, panel count 2", 'F'},
    {StepMode::Whole3, "#FRM, panel count 3", 'F'}, {StepMode::Whole4, "#FRM, panel count 4", 'F'},
    {StepMode::RollLeft, "#RL roll left", 'H'},     {StepMode::RollRight, "#RR roll right", 'H'},
    {StepMode::RollUp, "#RU roll up", 'V'},         {StepMode::RollDown, "#RD roll down", 'V'},
    {StepMode::Export, "#W export record", 0},
};

// One step of an edge roll as the board plays it: every panel moves one pixel
// and takes the frame's entering edge (its own last column for a roll left).
void rollOnto(DisplayFrame& shown, StepMode roll, const DisplayFrame& frame) {
  for (int panel = 1; panel <= kPanelCount; ++panel) {
    const PanelBitmap& source = frame.panel(panel);
    PanelBitmap& target = shown.panel(panel);
    switch (roll) {
      case StepMode::RollLeft:
        board::rollPanel(target, board::MessageType::RollLeft,
                         board::columnPayload(source, kPanelColumns - 1));
        break;
      case StepMode::RollRight:
        board::rollPanel(target, board::MessageType::RollRight, board::columnPayload(source, 0));
        break;
      case StepMode::RollUp:
        board::rollPanel(target, board::MessageType::RollUp,
                         board::rowPayload(source, kPanelRows - 1));
        break;
      default:
        board::rollPanel(target, board::MessageType::RollDown, board::rowPayload(source, 0));
        break;
    }
  }
}

std::size_t wholeFrameBytes(int panelCount, const DisplayFrame& frame) {
  MessageBuffer buffer;
  if (panelCount >= 3) {
    appendFrameLoad(buffer, 3, frame.panel(3));
  } else {
    appendMessage(buffer, cmd::kClear3, {});
  }
  appendFrameLoad(buffer, 1, frame.panel(1));
  if (panelCount >= 4) appendFrameLoad(buffer, 4, frame.panel(4));
  if (panelCount >= 2) appendFrameLoad(buffer, 2, frame.panel(2));
  return buffer.size();
}

std::size_t rollBytes(PanelOperation op, const DisplayFrame& frame) {
  MessageBuffer buffer;
  for (int panel = 1; panel <= kPanelCount; ++panel) {
    const PanelBitmap& bitmap = frame.panel(panel);
    const std::uint8_t command = panelCommand(op, panel);
    switch (op) {
      case PanelOperation::RollLeft:
        appendMessage(buffer, command, board::columnPayload(bitmap, kPanelColumns - 1));
        break;
      case PanelOperation::RollRight:
        appendMessage(buffer, command, board::columnPayload(bitmap, 0));
        break;
      case PanelOperation::RollUp:
        appendMessage(buffer, command, board::rowPayload(bitmap, kPanelRows - 1));
        break;
      default:
        appendMessage(buffer, command, board::rowPayload(bitmap, 0));
        break;
    }
  }
  return buffer.size();
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::size_t stepBytes(StepMode mode, const DisplayFrame& frame) {
  switch (mode) {
    case StepMode::Whole1:
      return wholeFrameBytes(1, frame);
    case StepMode::Whole2:
      return wholeFrameBytes(2, frame);
    case StepMode::Whole3:
      return wholeFrameBytes(3, frame);
    case StepMode::Whole4:
      return wholeFrameBytes(4, frame);
    case StepMode::RollLeft:
      return rollBytes(PanelOperation::RollLeft, frame);
    case StepMode::RollRight:
      return rollBytes(PanelOperation::RollRight, frame);
    case StepMode::RollUp:
      return rollBytes(PanelOperation::RollUp, frame);
    case StepMode::RollDown:
      return rollBytes(PanelOperation::RollDown, frame);
    case StepMode::Export:
      return kExportRecordBytes;
  }
  return 0;
}

double wireMs(std::size_t bytes) {
  return static_cast<double>(bytes) * 1000.0 / kLineBytesPerSecond;
}

double wholeFrameWireMs(int panelCount) {
  return wireMs(wholeFrameBytes(effectivePanelCount(panelCount), DisplayFrame{}));
}

int suggestedFDelay(int panelCount) {
  return static_cast<int>(std::ceil(wholeFrameWireMs(panelCount) / 10.0)) * 10;
}

int litPixels(const DisplayFrame& frame) {
  // Eight bytes at a time, counted with shifts and adds: without a popcount
  // instruction in the baseline, std::popcount is a library call per byte.
  int lit = 0;
  for (const PanelBitmap& bitmap : frame.panels) {
    for (std::size_t i = 0; i < bitmap.size(); i += 8) {
      std::uint64_t v = 0;
      std::memcpy(&v, &bitmap[i], 8);
      v -= (v >> 1) & 0x5555555555555555u;
      v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
      v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
      lit += static_cast<int>((v * 0x0101010101010101u) >> 56);
    }
  }
  return lit;
}

SequenceTally::SequenceTally(std::vector<int> lengths) : lengths_(std::move(lengths)) {}

void SequenceTally::add(const DisplayFrame& frame) {
  const int lit = litPixels(frame);
  leastLit_ = frames_ == 0 ? lit : std::min(leastLit_, lit);
  mostLit_ = std::max(mostLit_, lit);
  totalLit_ += lit;
  for (std::size_t m = 0; m < kModeCount; ++m) {
    const std::size_t bytes = stepBytes(static_cast<StepMode>(m), frame);
    Steps& steps = steps_[m];
    steps.least = frames_ == 0 ? bytes : std::min(steps.least, bytes);
    steps.most = std::max(steps.most, bytes);
    steps.sum += static_cast<double>(bytes);
  }
  for (std::size_t r = 0; r < kRolls.size(); ++r) {
    Roll& roll = rolls_[r];
    rollOnto(roll.shown, kRolls[r], frame);
    if (roll.shown == frame) continue;
    if (roll.misses++ == 0) roll.first = frames_ + 1;
  }
  if (frames_ < lengths_.size()) {
    const int length = lengths_[frames_];
    leastLength_ = frames_ == 0 ? length : std::min(leastLength_, length);
    mostLength_ = std::max(mostLength_, length);
    for (int panels = 1; panels <= kPanelCount; ++panels) {
      const StepMode mode = static_cast<StepMode>(static_cast<int>(StepMode::Whole1) + panels - 1);
      const double wire = wireMs(stepBytes(mode, frame));
      Timing& timing = timings_[static_cast<std::size_t>(panels - 1)];
      timing.asked += length;
      timing.taken += std::max(wire, static_cast<double>(length));
      if (wire > length) ++timing.late;
    }
    ++timed_;
  }
  ++frames_;
}

std::string infoReport(const std::string& fileName, std::span<const DisplayFrame> frames,
                       int framesNotPlayed, bool endsInsideFrame, const Settings* settings,
                       const std::string& settingsName) {
  SequenceTally tally;
  for (const DisplayFrame& frame : frames) tally.add(frame);
  return infoReport(fileName, tally, framesNotPlayed, endsInsideFrame, settings, settingsName);
}

std::string infoReport(const std::string& fileName, const SequenceTally& tally, int framesNotPlayed,
                       bool endsInsideFrame, const Settings* settings,
                       const std::string& settingsName, bool panelsGiven) {
  const std::size_t frameCount = tally.frames();
  std::string report = fileName + ": " + std::to_string(frameCount) +
                       (frameCount == 1 ? " frame" : " frames") + " played\n";
  if (framesNotPlayed > 0) {
    report += "note: " + std::to_string(framesNotPlayed) +
              " frame(s) on the file's last line, which the driver never plays; end the file "
              "with a line after the last frame\n";
  }
  if (endsInsideFrame) {
    report +=
        "note: the file ends inside a frame (no \"/Frame\", or no \"<\" after its data), "
        "which the driver never plays\n";
  }
  if (frameCount == 0) return report;
  report +=
      "lit pixels per frame: " + std::to_string(tally.leastLit()) + " to " +
      std::to_string(tally.mostLit()) + ", " +
      format("%.1f", static_cast<double>(tally.totalLit()) / static_cast<double>(frameCount)) +
      " on average\n";
  report += "serial line: 57600 baud 8N1, 5760 bytes/s\n";
  if (settings) {
    report += "delays from " + settingsName + ": F_delay " + std::to_string(settings->fDelay) +
              " ms, H_delay " + std::to_string(settings->hDelay) + " ms, V_delay " +
              std::to_string(settings->vDelay) + " ms; panel count " +
              std::to_string(settings->panelCount) +
              (panelsGiven ? " (--panels; its #FRM row marked *)\n" : " (its #FRM row marked *)\n");
  } else {
    report += "no configuration file: wire times only\n";
  }
  // Without settings there are no delays to judge by, and no verdict column.
  report += "\n" + pad("mode", 22) + "bytes per step (min/mean/max)   wire ms (mean/max)" +
            (settings ? "   verdict\n" : "\n");

  for (const ModeRow& row : kRows) {
    const std::size_t low = tally.leastStepBytes(row.mode);
    const std::size_t high = tally.mostStepBytes(row.mode);
    const double mean = tally.stepByteSum(row.mode) / static_cast<double>(frameCount);
    const bool configured =
        settings && static_cast<int>(row.mode) - static_cast<int>(StepMode::Whole1) ==
                        effectivePanelCount(settings->panelCount) - 1;
    std::string line = pad(std::string(row.label) + (configured ? " *" : ""), 22) +
                       padLeft(std::to_string(low), 5) + " / " + padLeft(format("%.1f", mean), 6) +
                       " / " + padLeft(std::to_string(high), 5);
    if (row.delay == 0) {
      report += pad(line, 54) + "written to a file, not sent or paced\n";
      continue;
    }
    const double meanMs = mean * 1000.0 / kLineBytesPerSecond;
    const double maxMs = wireMs(high);
    line = pad(line, 54) + padLeft(format("%.1f", meanMs), 6) + " / " +
           padLeft(format("%.1f", maxMs), 6);
    if (settings) {
      line += "   ";
      const int delay = row.delay == 'F'   ? settings->fDelay
                        : row.delay == 'H' ? settings->hDelay
                                           : settings->vDelay;
      const std::string name =
          std::string(1, row.delay) + "_delay " + std::to_string(delay) + " ms";
      if (delay <= 0) {
        line += "no " + std::string(1, row.delay) +
                "_delay: steps go out as fast as the line takes them";
      } else if (maxMs > delay) {
        line += "CANNOT KEEP IT: " + name + " outruns the line, a step needs up to " +
                format("%.1f", maxMs) + " ms";
      } else {
        line += "keeps " + name;
      }
    }
    report += line + "\n";
  }
  return report;
}

namespace {

constexpr std::string_view kLengthTag = "Frame length=\"";
// Digits are read while the number is below this; the rest are passed over.
constexpr long kLengthDigitsEnd = 100000000;

// The bytes of another source, shown to a scanner on their way to the reader.
class ScannedSource final : public TextSource {
 public:
  ScannedSource(std::unique_ptr<TextSource> source, FrameLengthScanner& scanner)
      : source_(std::move(source)), scanner_(scanner) {}
  std::size_t read(char* into, std::size_t capacity) override {
    const std::size_t got = source_->read(into, capacity);
    scanner_.feed({into, got});
    return got;
  }
  std::size_t blockSize() const override { return source_->blockSize(); }
  FileIdentity identity() const override { return source_->identity(); }

 private:
  std::unique_ptr<TextSource> source_;
  FrameLengthScanner& scanner_;
};

}  // namespace

void FrameLengthScanner::feed(std::string_view piece) {
  for (const char c : piece) {
    if (inNumber_) {
      if (c >= '0' && c <= '9' && value_ < kLengthDigitsEnd) {
        value_ = value_ * 10 + (c - '0');
        anyDigit_ = true;
        continue;
      }
      finish();
    }
    // The tag's first character occurs nowhere else in it, so a mismatch
    // can only start the tag again.
    if (c == kLengthTag[matched_]) {
      if (++matched_ == kLengthTag.size()) {
        matched_ = 0;
        inNumber_ = true;
        anyDigit_ = false;
        value_ = 0;
      }
    } else {
      matched_ = c == kLengthTag.front() ? 1 : 0;
    }
  }
}

void FrameLengthScanner::finish() {
  if (inNumber_ && anyDigit_) onLength_(static_cast<int>(value_));
  inNumber_ = false;
}

std::vector<int> frameLengthsOf(std::string_view text) {
  std::vector<int> lengths;
  FrameLengthScanner scanner([&](int length) { lengths.push_back(length); });
  scanner.feed(text);
  scanner.finish();
  return lengths;
}

SequenceContents tallySequence(std::unique_ptr<TextSource> source, SequenceTally& tally) {
  // A frame is handed on only once its line has been read, and with it the
  // length its start tag names.
  FrameLengthScanner scanner([&](int length) { tally.addLength(length); });
  return readSequence(std::make_unique<ScannedSource>(std::move(source), scanner),
                      [&](const DisplayFrame& frame) { tally.add(frame); });
}

std::string frameLengthReport(std::span<const int> lengths, std::span<const DisplayFrame> frames) {
  SequenceTally tally({lengths.begin(), lengths.end()});
  for (const DisplayFrame& frame : frames) tally.add(frame);
  return frameLengthReport(tally);
}

std::string frameLengthReport(const SequenceTally& tally) {
  const std::size_t count = tally.timedFrames();
  if (count == 0) return {};
  const int least = tally.leastLength();
  const int most = tally.mostLength();
  std::string report = "\nframe lengths in the file: " +
                       (least == most ? std::to_string(least)
                                      : std::to_string(least) + " to " + std::to_string(most)) +
                       " ms (the sequencer's timing; ggx paces by F_delay)\n";
  for (int panels = 1; panels <= kPanelCount; ++panels) {
    const SequenceTally::Timing& timing = tally.timing(panels);
    std::string line = "#FRM, panel count " + std::to_string(panels) + ": ";
    if (timing.late == 0) {
      line += "the line keeps the file's timing";
    } else {
      line += std::to_string(timing.late) + " of " + std::to_string(count) +
              " frames take longer on the line than the file gives them; the show plays " +
              format("%.2f", timing.asked > 0 ? timing.taken / timing.asked : 0.0) +
              " times as long";
    }
    report += line + "\n";
  }
  return report;
}

std::string rollReport(const SequenceTally& tally) {
  if (tally.frames() == 0) return {};
  // Where each roll moves the picture, for the verdict.
  constexpr const char* kMoves[] = {"one column left", "one column right", "one row up",
                                    "one row down"};
  std::string report =
      "\nedge rolls (each step sends only the entering edge), from a dark display:\n";
  for (std::size_t r = 0; r < SequenceTally::kRolls.size(); ++r) {
    const auto row = std::find_if(std::begin(kRows), std::end(kRows), [&](const ModeRow& each) {
      return each.mode == SequenceTally::kRolls[r];
    });
    std::string line = std::string(row->label) + ": ";
    const std::size_t misses = tally.rollMisses(r);
    if (misses == 0) {
      line += "the rolls show every frame as it is";
    } else {
      line += "the rolls squash " + std::to_string(misses) + " of " +
              std::to_string(tally.frames()) + " frames, the first frame " +
              std::to_string(tally.firstRollMiss(r)) + " (each panel's picture must move " +
              kMoves[r] + " a frame)";
    }
    report += line + "\n";
  }
  return report;
}

}  // namespace ggx::seq
