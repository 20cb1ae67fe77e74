// What a sequence costs on the serial line: for each way of presenting it,
// the bytes of one step after escaping and the time they take at 57600 baud,
// set against the delays a configuration file asks for.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "link/display.h"

namespace ggx::seq {

/// Bytes a second the serial line carries: 57600 baud, 10 bits a byte (8N1).
inline constexpr double kLineBytesPerSecond = 5760.0;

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

/// The report `ggx-seq info` prints: frames, lit pixels, and per mode the
/// bytes and wire time of a step, with a plain verdict wherever the settings
/// give a delay; a note for a frame on the file's last line and for a file
/// that ends inside a frame, neither of which the driver plays. Lines end with LF.
std::string infoReport(const std::string& fileName, std::span<const DisplayFrame> frames,
                       int framesNotPlayed, bool endsInsideFrame, const Settings* settings,
                       const std::string& settingsName);

/// The frame lengths (ms) the frame lines of sequence text name in their
/// `length="N"` attribute, in order; frames without one are left out.
std::vector<int> frameLengthsOf(std::string_view text);

/// Lines telling whether whole frames, at each panel count, fit in the frame
/// lengths the file names (the sequencer's timing), and how much slower the
/// show plays where they do not. Empty without lengths. Lines end with LF.
std::string frameLengthReport(std::span<const int> lengths, std::span<const DisplayFrame> frames);

}  // namespace ggx::seq
