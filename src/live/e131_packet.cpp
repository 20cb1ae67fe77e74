#include "live/e131_packet.h"

#include <algorithm>
#include <optional>

namespace ggx::live {

namespace {

constexpr std::size_t kHeaderSize = 126;  // everything up to and including the start code
constexpr std::size_t kRootStart = 16;
constexpr std::size_t kFramingStart = 38;
constexpr std::size_t kDmpStart = 115;
constexpr std::size_t kSyncSize = 49;  // a synchronisation packet: root and framing layer only
constexpr std::array<std::uint8_t, 12> kPacketIdentifier{0x41, 0x53, 0x43, 0x2D, 0x45, 0x31,
                                                         0x2E, 0x31, 0x37, 0x00, 0x00, 0x00};
constexpr std::uint32_t kRootVectorData = 0x00000004;
constexpr std::uint32_t kRootVectorExtended = 0x00000008;
constexpr std::uint32_t kFramingVectorData = 0x00000002;
constexpr std::uint32_t kFramingVectorSync = 0x00000001;
constexpr std::uint8_t kDmpVectorSetProperty = 0x02;
constexpr std::uint8_t kDmpAddressType = 0xA1;
constexpr std::uint8_t kOptionPreview = 0x80;
constexpr std::uint8_t kOptionTerminated = 0x40;
constexpr std::uint8_t kOptionForceSync = 0x20;
constexpr std::size_t kMaxSlots = 512;

/// Where the PDU starting at `start` ends by its own length, or nothing when
/// its flags are not 0x7 or it runs past the datagram.
std::optional<std::size_t> pduEnd(Datagram bytes, std::size_t start) {
  const std::uint16_t flagsAndLength = readBigEndian16(bytes, start);
  if ((flagsAndLength & 0xF000) != 0x7000) return std::nullopt;
  const std::size_t end = start + (flagsAndLength & 0x0FFFu);
  if (end > bytes.size()) return std::nullopt;
  return end;
}

/// The layers nest: each PDU holds at least the one inside it, and the
/// innermost at least `innermostEnd` bytes. A length of 0, or one that ends
/// inside the fields it carries, is refused.
std::optional<DropReason> layersNest(Datagram bytes, std::span<const std::size_t> starts,
                                     std::size_t innermostEnd) {
  std::size_t inner = innermostEnd;
  for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
    const auto end = pduEnd(bytes, *start);
    if (!end) return DropReason::Short;
    if (*end < inner) return DropReason::Malformed;
    inner = *end;
  }
  return std::nullopt;
}

E131Packet parseSync(Datagram bytes) {
  if (bytes.size() < kSyncSize) return DropReason::Short;
  if (readBigEndian32(bytes, kFramingStart + 2) != kFramingVectorSync) return DropReason::OtherType;
  const std::array<std::size_t, 2> starts{kRootStart, kFramingStart};
  if (const auto refused = layersNest(bytes, starts, kSyncSize)) return *refused;
  E131Sync sync;
  std::copy_n(bytes.begin() + 22, sync.cid.size(), sync.cid.begin());
  sync.sequence = bytes[44];
  sync.syncAddress = readBigEndian16(bytes, 45);
  if (sync.syncAddress < 1 || sync.syncAddress > kE131MaxUniverse) return DropReason::Malformed;
  return sync;
}

E131Packet parseData(Datagram bytes) {
  if (bytes.size() < kHeaderSize) return DropReason::Short;
  if (readBigEndian32(bytes, kFramingStart + 2) != kFramingVectorData) return DropReason::Malformed;
  if (bytes[117] != kDmpVectorSetProperty || bytes[118] != kDmpAddressType ||
      readBigEndian16(bytes, 119) != 0x0000 || readBigEndian16(bytes, 121) != 0x0001) {
    return DropReason::Malformed;
  }
  const std::size_t valueCount = readBigEndian16(bytes, 123);  // the start code and the slots
  if (valueCount < 1 || valueCount > kMaxSlots + 1) return DropReason::Malformed;
  const std::array<std::size_t, 3> starts{kRootStart, kFramingStart, kDmpStart};
  if (const auto refused = layersNest(bytes, starts, kDmpStart + 10 + valueCount)) return *refused;

  E131Data data;
  std::copy_n(bytes.begin() + 22, data.cid.size(), data.cid.begin());
  const auto nameField = bytes.subspan(44, 64);
  const auto nameEnd = std::find(nameField.begin(), nameField.end(), std::uint8_t{0});
  data.sourceName.assign(nameField.begin(), nameEnd);
  data.priority = bytes[108];
  data.syncAddress = readBigEndian16(bytes, 109);
  data.sequence = bytes[111];
  data.preview = (bytes[112] & kOptionPreview) != 0;
  data.streamTerminated = (bytes[112] & kOptionTerminated) != 0;
  data.forceSynchronization = (bytes[112] & kOptionForceSync) != 0;
  data.universe = readBigEndian16(bytes, 113);
  if (data.priority > kE131MaxPriority) return DropReason::Malformed;
  if (data.universe < 1 || data.universe > kE131MaxUniverse) return DropReason::Malformed;
  if (data.syncAddress > kE131MaxUniverse) return DropReason::Malformed;
  // A terminating packet counts whatever its start code: its slots are never used.
  if (bytes[125] != 0x00 && !data.streamTerminated) return DropReason::OtherType;
  data.slots = bytes.subspan(kHeaderSize, valueCount - 1);
  return data;
}

}  // namespace

E131Packet parseE131(Datagram bytes) {
  if (bytes.size() < kFramingStart + 6) return DropReason::Short;
  if (readBigEndian16(bytes, 0) != 0x0010 || readBigEndian16(bytes, 2) != 0x0000 ||
      !std::equal(kPacketIdentifier.begin(), kPacketIdentifier.end(), bytes.begin() + 4)) {
    return DropReason::Malformed;
  }
  const std::uint32_t rootVector = readBigEndian32(bytes, kRootStart + 2);
  if (rootVector == kRootVectorExtended) return parseSync(bytes);
  if (rootVector != kRootVectorData) return DropReason::Malformed;
  return parseData(bytes);
}

bool isOutOfSequence(std::uint8_t last, std::uint8_t next) {
  const auto difference = static_cast<std::int8_t>(static_cast<std::uint8_t>(next - last));
  return difference <= 0 && difference > -20;
}

std::array<std::uint8_t, 4> e131MulticastGroup(std::uint16_t universe) {
  return {239, 255, static_cast<std::uint8_t>(universe >> 8),
          static_cast<std::uint8_t>(universe & 0xFF)};
}

}  // namespace ggx::live
