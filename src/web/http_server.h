// The status page's HTTP server (Boost.Beast over Boost.Asio), on a thread of
// its own so that nothing a browser does reaches the frames: the receive loop
// only hands its status and picture over through the StatusBoard.
//
// Whatever the clients do, its work is bounded:
// - at most kMaxConnections connections; a newcomer past it takes the place
//   of the one that has waited longest without finishing a request, or is
//   closed at once when every connection is busy;
// - a request must arrive whole within kRequestTimeout and fit in 8 KiB; an
//   answer must be taken within kWriteTimeout, or the connection is closed;
// - at most kMaxEventStreams live pages; each holds at most one write at a
//   time, and a page that does not read is not queued for: it gets the
//   newest picture and status once it reads again, or is closed once a write
//   has waited kWriteTimeout (its send buffer is kept small, so that is
//   moments after it stopped reading);
// - pictures go out at most every kEventInterval, only when they changed;
// - a request whose Host names neither an IP address, localhost nor this
//   machine gets 403 (a page of some other site, its name made to resolve
//   here, reads nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "live/live_status.h"

namespace ggx::web {

inline constexpr std::size_t kMaxConnections = 64;
inline constexpr std::size_t kMaxEventStreams = 16;
inline constexpr double kRequestTimeout = 10.0;
inline constexpr double kWriteTimeout = 10.0;
inline constexpr double kEventInterval = 0.05;
inline constexpr double kStatusEventInterval = 1.0;
inline constexpr double kQuietEventInterval = 15.0;

/// Serves the page on `address` (an IPv4 address) and `port`.
std::unique_ptr<live::StatusPage> startStatusServer(const std::string& address,
                                                    std::uint16_t port,
                                                    const live::StatusBoard& board,
                                                    std::string& error);

}  // namespace ggx::web
