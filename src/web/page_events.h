// The live updates of the status page, as Server-Sent Events: "picture" with
// the display as 32 rows of 24 hexadecimal digits (96 pixels a row, the
// leftmost pixel in the highest bit), and "status" with the status JSON.
#pragma once

#include <string>

#include "link/display.h"
#include "live/live_status.h"

namespace ggx::web {

/// The display, row by row from the top: 768 hexadecimal digits.
std::string displayHex(const DisplayFrame& frame);

std::string pictureEvent(const DisplayFrame& frame);
std::string statusEvent(const live::LiveStatus& status);
/// A comment that keeps a quiet stream from looking dead to proxies and browsers.
inline constexpr const char* kKeepAliveEvent = ": quiet\n\n";

}  // namespace ggx::web
