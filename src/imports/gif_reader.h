// Animated GIF pictures to display frames, with giflib: every frame composed
// onto the GIF's canvas as its disposal mode says, then fitted to the display.
// Reads record by record, so it holds the canvas and one row, never the whole
// animation's pixels; the frames can be counted first, without decoding
// them, by the same walk through the records.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "imports/picture_fit.h"
#include "link/display.h"

namespace ggx::seq {

/// Reads the GIF in `in` and hands every frame, as the display shows it, to
/// `onFrame` with the frame's delay in hundredths of a second; `onFrame`
/// returns false to stop the reading there. Returns the problem (a damaged
/// file, a picture beyond the size bound), empty when every frame was read
/// or the reading was stopped. A file missing only its final trailer byte
/// is read whole. Holds the canvas, the area a frame disposing to the
/// previous picture paints over, and the display last shown: only the
/// display pixels fitted from the canvas area a frame changed are fitted again.
/// The frames are fitted to `drawing`, the panels in use.
std::string readGif(std::istream& in, tools::FitMode fit, int threshold,
                    const std::function<bool(const DisplayFrame&, int delayCs)>& onFrame,
                    const DrawingArea& drawing = {});

/// Counts the frames readGif hands on, passing over their pixels undecoded;
/// stops counting once `count` reaches `stopAfter`. Returns the problem
/// readGif reports for the same file when it lies in the records (a damaged
/// or cut file, a picture beyond the size bound), empty otherwise; a fault
/// inside a frame's compressed pixels shows only when they are decoded.
std::string countGifFrames(std::istream& in, std::uint64_t stopAfter, std::uint64_t& count);

/// The frame length a GIF delay stands for: delays under 2 hundredths, which
/// web browsers show as a tenth of a second, count as 100 ms.
int gifFrameLengthMs(int delayCs);

}  // namespace ggx::seq
