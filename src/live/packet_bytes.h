// Reading big- and little-endian fields out of a received datagram. Callers
// check the length first; these only put bytes together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ggx::live {

using Datagram = std::span<const std::uint8_t>;

inline std::uint16_t readBigEndian16(Datagram bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

inline std::uint32_t readBigEndian32(Datagram bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 |
         static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

inline std::uint16_t readLittleEndian16(Datagram bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at + 1] << 8 | bytes[at]);
}

}  // namespace ggx::live
