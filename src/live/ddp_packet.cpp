#include "live/ddp_packet.h"

namespace ggx::live {

namespace {

constexpr std::uint8_t kVersionMask = 0xC0;
constexpr std::uint8_t kVersion1 = 0x40;
constexpr std::uint8_t kFlagTimeCode = 0x10;
constexpr std::uint8_t kFlagReply = 0x04;
constexpr std::uint8_t kFlagQuery = 0x02;
constexpr std::uint8_t kFlagPush = 0x01;
constexpr std::uint8_t kIdDisplay = 1;
constexpr std::uint8_t kIdAllDevices = 255;
constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kTimeCodeSize = 4;

}  // namespace

std::variant<DdpData, DropReason> parseDdp(Datagram bytes) {
  if (bytes.size() < kHeaderSize) return DropReason::Short;
  const std::uint8_t flags = bytes[0];
  if ((flags & kVersionMask) != kVersion1) return DropReason::Malformed;
  if ((flags & (kFlagQuery | kFlagReply)) != 0) return DropReason::OtherType;
  if (bytes[3] != kIdDisplay && bytes[3] != kIdAllDevices) return DropReason::OtherType;
  const std::size_t headerSize = kHeaderSize + ((flags & kFlagTimeCode) != 0 ? kTimeCodeSize : 0);
  if (bytes.size() < headerSize) return DropReason::Short;
  const std::size_t length = readBigEndian16(bytes, 8);
  if (headerSize + length > bytes.size()) return DropReason::Short;
  DdpData data;
  data.offset = readBigEndian32(bytes, 4);
  data.push = (flags & kFlagPush) != 0;
  data.sequence = bytes[1] & 0x0F;
  data.data = bytes.subspan(headerSize, length);
  return data;
}

}  // namespace ggx::live
