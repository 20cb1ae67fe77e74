#include "live/artnet_packet.h"

#include <algorithm>
#include <string>

namespace ggx::live {

namespace {

constexpr std::array<std::uint8_t, 8> kArtNetId{'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr std::uint16_t kOpPoll = 0x2000;
constexpr std::uint16_t kOpPollReply = 0x2100;
constexpr std::uint16_t kOpDmx = 0x5000;
constexpr std::uint16_t kOpSync = 0x5200;
constexpr std::size_t kSyncSize = 14;
constexpr std::size_t kDmxHeaderSize = 18;
constexpr std::size_t kPollMinimumSize = 12;
constexpr std::size_t kMaxSlots = 512;

// ESTA reserves 0x7FF0 to 0x7FFF for prototypes and equipment without a
// registered code; Art-Net's "unknown OEM" is 0x00FF.
constexpr std::uint16_t kEstaCode = 0x7FF0;
constexpr std::uint16_t kOemUnknown = 0x00FF;

void putText(std::vector<std::uint8_t>& reply, std::size_t at, std::size_t field,
             std::string_view text) {
  const std::size_t count = std::min(text.size(), field - 1);  // always NUL-terminated
  std::copy_n(text.begin(), count, reply.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

ArtNetPacket parseArtNet(Datagram bytes) {
  if (bytes.size() < 10) return DropReason::Short;
  if (!std::equal(kArtNetId.begin(), kArtNetId.end(), bytes.begin())) return DropReason::Malformed;
  const std::uint16_t opCode = readLittleEndian16(bytes, 8);
  if (opCode == kOpPoll) {
    if (bytes.size() < kPollMinimumSize) return DropReason::Short;
    return ArtPoll{};
  }
  if (opCode == kOpSync) {
    if (bytes.size() < kSyncSize) return DropReason::Short;
    return ArtSync{};
  }
  if (opCode == kOpPollReply) {
    if (bytes.size() < kArtPollReplySize) return DropReason::Short;
    ArtPollReplyHeard heard;
    std::copy_n(bytes.begin() + 10, heard.address.size(), heard.address.begin());
    const auto nameField = bytes.subspan(26, 18);
    heard.shortName.assign(nameField.begin(),
                           std::find(nameField.begin(), nameField.end(), std::uint8_t{0}));
    return heard;
  }
  if (opCode != kOpDmx) return DropReason::OtherType;
  if (bytes.size() < kDmxHeaderSize) return DropReason::Short;
  const std::size_t length = readBigEndian16(bytes, 16);
  if (length < 1 || length > kMaxSlots) return DropReason::Malformed;
  if (kDmxHeaderSize + length > bytes.size()) return DropReason::Short;
  // Byte 14 holds the sub-net and universe nibbles, byte 15 the net, which
  // has 7 bits: a net past 127 names no port address.
  if ((bytes[15] & 0x80) != 0) return DropReason::Malformed;
  ArtDmx dmx;
  dmx.sequence = bytes[12];
  dmx.portAddress = static_cast<std::uint16_t>(bytes[15] << 8 | bytes[14]);
  dmx.slots = bytes.subspan(kDmxHeaderSize, length);
  return dmx;
}

std::vector<std::uint8_t> buildArtPollReply(const PollReplyInfo& info) {
  std::vector<std::uint8_t> reply(kArtPollReplySize, 0);
  std::copy(kArtNetId.begin(), kArtNetId.end(), reply.begin());
  reply[8] = kOpPollReply & 0xFF;
  reply[9] = kOpPollReply >> 8;
  std::copy(info.address.begin(), info.address.end(), reply.begin() + 10);
  reply[14] = kArtNetPort & 0xFF;  // the port goes low byte first, unlike most fields
  reply[15] = kArtNetPort >> 8;
  reply[16] = static_cast<std::uint8_t>(info.version >> 8);
  reply[17] = static_cast<std::uint8_t>(info.version & 0xFF);
  const std::uint16_t first = info.outputs.empty() ? 0 : info.outputs.front();
  reply[18] = static_cast<std::uint8_t>(first >> 8 & 0x7F);  // net
  reply[19] = static_cast<std::uint8_t>(first >> 4 & 0x0F);  // sub-net
  reply[20] = kOemUnknown >> 8;
  reply[21] = kOemUnknown & 0xFF;
  reply[23] = 0xD0;  // indicators normal; addresses set on the node itself
  reply[24] = kEstaCode & 0xFF;
  reply[25] = kEstaCode >> 8;
  putText(reply, 26, 18, info.shortName);
  putText(reply, 44, 64, info.longName);
  putText(reply, 108, 64,
          "#0001 [" + std::to_string(info.pollCount % 10000) + "] Power On Tests successful");
  const std::size_t ports = std::min<std::size_t>(info.outputs.size(), 4);
  reply[173] = static_cast<std::uint8_t>(ports);
  for (std::size_t i = 0; i < ports; ++i) {
    reply[174 + i] = 0x80;                          // an output of DMX512 data
    reply[182 + i] = info.receiving ? 0x80 : 0x00;  // data is being output
    reply[190 + i] = info.outputs[i] & 0x0F;        // the port's universe nibble
  }
  std::copy(info.address.begin(), info.address.end(), reply.begin() + 207);  // bind address
  reply[211] = info.bindIndex;
  reply[212] = 0x08;  // 15-bit port addresses understood
  return reply;
}

std::vector<std::vector<std::uint16_t>> pollReplyGroups(std::vector<std::uint16_t> portAddresses) {
  std::sort(portAddresses.begin(), portAddresses.end());
  portAddresses.erase(std::unique(portAddresses.begin(), portAddresses.end()), portAddresses.end());
  std::vector<std::vector<std::uint16_t>> groups;
  for (const auto address : portAddresses) {
    if (groups.empty() || groups.back().size() == 4 ||
        (groups.back().front() >> 4) != (address >> 4)) {
      groups.emplace_back();
    }
    groups.back().push_back(address);
  }
  return groups;
}

}  // namespace ggx::live
