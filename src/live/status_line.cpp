#include "live/status_line.h"

#include <array>
#include <cstdio>

namespace ggx::live {
namespace {

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

/// One field of the line in its whole and its short form; `shown` false
/// leaves it out of the line.
struct Part {
  std::string whole;
  std::string brief;
  bool shown = true;
  bool shortened = false;
  const std::string& text() const { return shortened ? brief : whole; }
};

// In line order. Fields are shortened and then left out in kGiveUpOrder.
enum Field : std::size_t { Sources, In, Sent, Line, Ignored, Synced, Lost, Port, kFields };
constexpr std::array<Field, kFields> kGiveUpOrder = {Ignored, Synced, Lost, Sources,
                                                     In,      Line,   Sent, Port};

using Parts = std::array<Part, kFields>;

Parts partsOf(const StatusFields& f) {
  const std::string ignored = std::to_string(f.ignored);
  const std::string synced = std::to_string(f.synchronised);
  const std::string lost = std::to_string(f.lostInSystem);
  const std::string sent = std::to_string(f.framesSent);
  const std::string dropped = std::to_string(f.framesDropped);
  Parts parts = {{
      {"sources " + std::to_string(f.sources), "src " + std::to_string(f.sources)},
      {"in " + oneDecimal(f.packetsPerSecond) + " pkt/s " + oneDecimal(f.framesPerSecond) + " fps",
       oneDecimal(f.framesPerSecond) + " fps"},
      {"sent " + sent + " dropped " + dropped, "sent " + sent + " drop " + dropped},
      {"line " + std::to_string(f.linePercent) + "%",
       "line " + std::to_string(f.linePercent) + "%"},
      {"ignored " + ignored, "ign " + ignored},
      {"synced " + synced, "sync " + synced},
      {"lost in the system " + lost, "lost " + lost},
      f.portLost.empty() ? Part{"port stalled", "port stalled"}
                         : Part{"port lost: " + f.portLost, "port lost"},
  }};
  parts[Synced].shown = f.synchronised > 0;
  parts[Lost].shown = f.lostInSystem > 0;
  parts[Port].shown = !f.portLost.empty() || f.portStalled;
  return parts;
}

std::string join(const Parts& parts) {
  std::string line;
  for (const Part& part : parts) {
    if (!part.shown) continue;
    if (!line.empty()) line += " | ";
    line += part.text();
  }
  return line;
}

}  // namespace

std::string statusLine(const StatusFields& fields, std::size_t columns) {
  Parts parts = partsOf(fields);
  std::string line = join(parts);
  if (columns == 0) return line;
  const std::size_t room = columns - 1;
  for (const Field field : kGiveUpOrder) {
    if (line.size() <= room) return line;
    parts[field].shortened = true;
    line = join(parts);
  }
  // The port's state is the last to go: a lost port is what the operator must see.
  for (const Field field : kGiveUpOrder) {
    if (line.size() <= room || field == Port) break;
    parts[field].shown = false;
    line = join(parts);
  }
  if (line.size() > room) line.resize(room);
  return line;
}

}  // namespace ggx::live
