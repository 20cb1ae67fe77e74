// What each address of the status page answers, as plain data: no socket
// here. Everything is read-only: GET and HEAD, nothing that changes a thing.
//   /             the page (HTML, with its style and script beside it)
//   /status.json  the state as JSON
//   /picture.png  the panels as a PNG (?scale=1 to 16, default 4)
//   /metrics      the Prometheus text exposition
//   /events       the live updates (the server streams them)
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "live/live_status.h"

namespace ggx::web {

inline constexpr int kDefaultPictureScale = 4;
inline constexpr int kMaxPictureScale = 16;

struct WebResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  ///< beyond the ones every answer has
  bool eventStream = false;  ///< the caller streams page events from here on
};

/// The headers every answer carries: no caching, no sniffing, no framing,
/// and a page that may load only its own script and style.
const std::vector<std::pair<std::string, std::string>>& commonHeaders();

WebResponse respond(std::string_view method, std::string_view target,
                    const live::StatusBoard& board);

}  // namespace ggx::web
