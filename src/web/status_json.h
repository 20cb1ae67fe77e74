// ggx-live's state as JSON: /status.json and the page's status events. Every
// text is escaped for JSON, and anything that is not ASCII is written as
// \uXXXX (bytes that are not UTF-8 become U+FFFD), so a source's name arrives
// in the browser as the text it is and nothing else.
#pragma once

#include <string>

#include "live/live_status.h"

namespace ggx::web {

/// One line of JSON, no line breaks (an event's data line holds it whole).
std::string statusJson(const live::LiveStatus& status);

}  // namespace ggx::web
