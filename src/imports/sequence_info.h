// What a sequence costs on the serial line: for each way of presenting it,
// the bytes of one step after escaping and the time they take at 57600 baud,
// set against the delays a configuration file asks for.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "imports/sequence_file.h"
#include "link/display.h"
#include "link/line_time.h"
#include "services/text_source.h"

namespace ggx::seq {

using ggx::kLineBytesPerSecond;

/// The presentation modes a report covers.
enum class StepMode {
  Whole1,
  Whole2,
  Whole3,
  Whole4,
  RollLeft,
  RollRight,
  RollUp,
  RollDown,
  Export
};

/// The bytes one step of the mode puts on the wire for this frame, escaped
/// as sent (an export record: its 512 bytes in the file).
std::size_t stepBytes(StepMode mode, const DisplayFrame& frame);

/// Milliseconds the line needs for so many bytes.
double wireMs(std::size_t bytes);

/// Milliseconds a whole frame for `panelCount` panels (0 or less counts as 1,
/// above 4 as 4) takes on the line when no payload byte needs escaping: the
/// least F_delay the line can keep at that panel count.
double wholeFrameWireMs(int panelCount);

/// The F_delay to suggest for a panel count: wholeFrameWireMs rounded up to
/// the next 10 ms, which leaves room for a few escaped bytes a frame (70 ms
/// for four panels keeps frames of up to 403 bytes).
int suggestedFDelay(int panelCount);

/// Lit pixels of a frame.
int litPixels(const DisplayFrame& frame);

/// The figures the reports need, gathered one frame at a time, so a report
/// on a long sequence never holds its frames.
class SequenceTally {
 public:
  /// What whole frames cost against the sequencer's timing, for one panel count.
  struct Timing {
    double asked = 0;      ///< ms the file's frame lengths add up to
    double taken = 0;      ///< ms the frames take when the line is slower
    std::size_t late = 0;  ///< frames the line cannot send in their length
  };

  /// `lengths`: the frame lengths the file names, frame by frame (frameLengthsOf).
  explicit SequenceTally(std::vector<int> lengths = {});
  /// The next frame length the file names: it must come before its frame.
  void addLength(int lengthMs) { lengths_.push_back(lengthMs); }
  void add(const DisplayFrame& frame);

  std::size_t frames() const { return frames_; }
  int leastLit() const { return leastLit_; }
  int mostLit() const { return mostLit_; }
  long long totalLit() const { return totalLit_; }
  std::size_t leastStepBytes(StepMode mode) const { return steps(mode).least; }
  std::size_t mostStepBytes(StepMode mode) const { return steps(mode).most; }
  double stepByteSum(StepMode mode) const { return steps(mode).sum; }
  /// Frames that have a length: the first min(lengths, frames).
  std::size_t timedFrames() const { return timed_; }
  int leastLength() const { return leastLength_; }
  int mostLength() const { return mostLength_; }
  /// For `panels` 1 to 4.
  const Timing& timing(int panels) const { return timings_[static_cast<std::size_t>(panels - 1)]; }

  /// The four edge rolls, in the order #RL, #RR, #RU, #RD.
  static constexpr std::array<StepMode, 4> kRolls = {StepMode::RollLeft, StepMode::RollRight,
                                                     StepMode::RollUp, StepMode::RollDown};
  /// Frames a run of rolls, started on a dark display, shows other than they
  /// are (each roll moves every panel one pixel and sends only the entering
  /// edge), and the first such frame (0 when none), counted from 1.
  std::size_t rollMisses(std::size_t roll) const { return rolls_[roll].misses; }
  std::size_t firstRollMiss(std::size_t roll) const { return rolls_[roll].first; }

 private:
  static constexpr std::size_t kModeCount = static_cast<std::size_t>(StepMode::Export) + 1;
  struct Steps {
    std::size_t least = 0;
    std::size_t most = 0;
    double sum = 0;
  };
  const Steps& steps(StepMode mode) const { return steps_[static_cast<std::size_t>(mode)]; }

  std::vector<int> lengths_;
  std::size_t frames_ = 0;
  int leastLit_ = 0;
  int mostLit_ = 0;
  long long totalLit_ = 0;
  std::array<Steps, kModeCount> steps_{};
  std::size_t timed_ = 0;
  int leastLength_ = 0;
  int mostLength_ = 0;
  std::array<Timing, kPanelCount> timings_{};
  struct Roll {
    DisplayFrame shown;  // what the rolls have put on the display so far
    std::size_t misses = 0;
    std::size_t first = 0;
  };
  std::array<Roll, kRolls.size()> rolls_{};
};

/// The report `ggx-seq info` prints: frames, lit pixels, and per mode the
/// bytes and wire time of a step, with a plain verdict wherever the settings
/// give a delay; a note for a frame on the file's last line and for a file
/// that ends inside a frame, neither of which the driver plays. Lines end with LF.
std::string infoReport(const std::string& fileName, std::span<const DisplayFrame> frames,
                       int framesNotPlayed, bool endsInsideFrame, const Settings* settings,
                       const std::string& settingsName);
/// `panelsGiven`: the settings' panel count was given on the command line,
/// not read from the file, and the report says so.
std::string infoReport(const std::string& fileName, const SequenceTally& tally, int framesNotPlayed,
                       bool endsInsideFrame, const Settings* settings,
                       const std::string& settingsName, bool panelsGiven = false);

/// The frame lengths (ms) the frame lines of sequence text name in their
/// `length="N"` attribute, in order; frames without one are left out.
std::vector<int> frameLengthsOf(std::string_view text);

/// frameLengthsOf for text that comes a piece at a time: each length is
/// handed to `onLength` once the character after its digits has come.
class FrameLengthScanner {
 public:
  explicit FrameLengthScanner(std::function<void(int)> onLength) : onLength_(std::move(onLength)) {}
  void feed(std::string_view piece);
  /// The text has ended: a length at its very end is handed on.
  void finish();

 private:
  std::function<void(int)> onLength_;
  std::size_t matched_ = 0;  // characters of the tag seen so far
  bool inNumber_ = false;
  bool anyDigit_ = false;
  long value_ = 0;
};

/// Reads a sequence from `source` once, block by block, into `tally`: the
/// frames and the lengths the file names as they come, never the whole file.
SequenceContents tallySequence(std::unique_ptr<TextSource> source, SequenceTally& tally);

/// Lines telling whether whole frames, at each panel count, fit in the frame
/// lengths the file names (the sequencer's timing), and how much slower the
/// show plays where they do not. Empty without lengths. Lines end with LF.
std::string frameLengthReport(std::span<const int> lengths, std::span<const DisplayFrame> frames);
std::string frameLengthReport(const SequenceTally& tally);

/// Lines telling, for each edge roll, whether playing the file with it
/// shows every frame as it is, or how many it squashes. Lines end with LF.
std::string rollReport(const SequenceTally& tally);

}  // namespace ggx::seq
