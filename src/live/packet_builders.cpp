#include "live/packet_builders.h"

#include <algorithm>

namespace ggx::live {

namespace {

void putBigEndian16(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

void putBigEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  putBigEndian16(bytes, at, value >> 16);
  putBigEndian16(bytes, at + 2, value & 0xFFFF);
}

}  // namespace

std::vector<std::uint8_t> buildE131(const E131Fields& fields, std::span<const std::uint8_t> slots) {
  std::vector<std::uint8_t> bytes(126 + slots.size(), 0);
  putBigEndian16(bytes, 0, 0x0010);
  const std::string_view id{"ASC-E1.17"};
  std::copy(id.begin(), id.end(), bytes.begin() + 4);
  putBigEndian16(bytes, 16, 0x7000 | (bytes.size() - 16));
  putBigEndian32(bytes, 18, 0x00000004);
  std::copy(fields.cid.begin(), fields.cid.end(), bytes.begin() + 22);
  putBigEndian16(bytes, 38, 0x7000 | (bytes.size() - 38));
  putBigEndian32(bytes, 40, 0x00000002);
  std::copy_n(fields.sourceName.begin(), std::min<std::size_t>(fields.sourceName.size(), 63),
              bytes.begin() + 44);
  bytes[108] = static_cast<std::uint8_t>(fields.priority);
  putBigEndian16(bytes, 109, fields.syncAddress);
  bytes[111] = fields.sequence;
  bytes[112] = fields.options;
  putBigEndian16(bytes, 113, fields.universe);
  putBigEndian16(bytes, 115, 0x7000 | (bytes.size() - 115));
  bytes[117] = 0x02;
  bytes[118] = 0xA1;
  putBigEndian16(bytes, 121, 0x0001);
  putBigEndian16(bytes, 123, slots.size() + 1);
  bytes[125] = fields.startCode;
  std::copy(slots.begin(), slots.end(), bytes.begin() + 126);
  return bytes;
}

std::vector<std::uint8_t> buildE131Sync(const SourceId& cid, std::uint16_t syncAddress,
                                        std::uint8_t sequence) {
  std::vector<std::uint8_t> bytes(49, 0);
  putBigEndian16(bytes, 0, 0x0010);
  const std::string_view id{"ASC-E1.17"};
  std::copy(id.begin(), id.end(), bytes.begin() + 4);
  putBigEndian16(bytes, 16, 0x7000 | (bytes.size() - 16));
  putBigEndian32(bytes, 18, 0x00000008);
  std::copy(cid.begin(), cid.end(), bytes.begin() + 22);
  putBigEndian16(bytes, 38, 0x7000 | (bytes.size() - 38));
  putBigEndian32(bytes, 40, 0x00000001);
  bytes[44] = sequence;
  putBigEndian16(bytes, 45, syncAddress);
  return bytes;
}

std::vector<std::uint8_t> buildArtDmx(std::uint16_t portAddress,
                                      std::span<const std::uint8_t> slots, std::uint8_t sequence) {
  std::vector<std::uint8_t> bytes{'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14};
  bytes.push_back(sequence);
  bytes.push_back(0);  // physical input port
  bytes.push_back(static_cast<std::uint8_t>(portAddress & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(portAddress >> 8 & 0x7F));
  bytes.push_back(static_cast<std::uint8_t>(slots.size() >> 8));
  bytes.push_back(static_cast<std::uint8_t>(slots.size() & 0xFF));
  bytes.insert(bytes.end(), slots.begin(), slots.end());
  return bytes;
}

std::vector<std::uint8_t> buildArtPoll() {
  return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x20, 0, 14, 0x00, 0x10};
}

std::vector<std::uint8_t> buildArtSync() {
  return {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x52, 0, 14, 0, 0};
}

std::vector<std::uint8_t> buildDdp(std::uint32_t offset, std::span<const std::uint8_t> data,
                                   bool push, bool withTimeCode) {
  const std::size_t header = withTimeCode ? 14 : 10;
  std::vector<std::uint8_t> bytes(header + data.size(), 0);
  bytes[0] = static_cast<std::uint8_t>(0x40 | (withTimeCode ? 0x10 : 0) | (push ? 0x01 : 0));
  bytes[2] = 0x01;  // undefined type: plain bytes
  bytes[3] = 1;     // the display
  putBigEndian32(bytes, 4, offset);
  putBigEndian16(bytes, 8, data.size());
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header));
  return bytes;
}

}  // namespace ggx::live
