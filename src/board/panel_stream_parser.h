// Reads the PanelLink byte stream the way the board receives it: each message
// is found by its 0x7E marker, its payload unescaped and handed back whole.
// Bytes that belong to no message are skipped up to the next marker, so the
// parser finds its feet again after garbage or a message cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ggx::board {

enum class MessageType : std::uint8_t {
  Blank,
  Clear,
  Show,
  StandAlone,
  FileId,
  RollLeft,
  RollRight,
  RollUp,
  RollDown,
  FrameLoad,
};

/// What a command byte announces: the message type, the panels it addresses
/// (panel bits 0x08 to 0x40; 0 for messages to the board itself) and the
/// length of its payload before escaping (0 for command messages).
struct CommandInfo {
  MessageType type = MessageType::Blank;
  std::uint8_t panels = 0;
  int payloadLength = 0;
};

/// The meaning of a command byte, or nothing for a byte that is no command.
/// Only the command bytes the driver sends are known.
std::optional<CommandInfo> describeCommand(std::uint8_t command);

/// True for messages that carry a payload (FrameLoad and the rolls): no line
/// end follows them.
bool carriesPixels(MessageType type);

/// The message type's name as the board shows and logs it ("FrameLoad", ...).
const char* messageTypeName(MessageType type);

/// The panels of a panel-bit set, "1", "1+2" and so on; "-" for none.
std::string panelList(std::uint8_t panels);

/// One message as received.
struct PanelMessage {
  MessageType type = MessageType::Blank;
  std::uint8_t command = 0;           ///< the command byte as received
  std::uint8_t panels = 0;            ///< panel bits addressed; 0 for the board itself
  std::vector<std::uint8_t> payload;  ///< unescaped payload; FileId: its characters
  std::uint64_t skippedBefore = 0;    ///< bytes dropped since the previous message
  std::size_t lastByte = 0;  ///< index, in the bytes of its feed, of the byte that completed it
};

/// Turns received bytes into messages. Bytes may arrive in any slices: a
/// message cut by a read boundary is completed by the next feed.
class PanelStreamParser {
 public:
  /// Reads the bytes; every message completed by them is appended to `out`.
  /// Command messages are complete at their command byte; the CR LF that
  /// normally follows is taken when it comes and may be missing.
  void feed(std::span<const std::uint8_t> bytes, std::vector<PanelMessage>& out);

  /// Convenience form of feed that returns the completed messages.
  std::vector<PanelMessage> feed(std::span<const std::uint8_t> bytes);

  /// Bytes skipped so far: outside any message, or in a message abandoned.
  std::uint64_t skippedBytes() const { return skippedBytes_; }

  /// Messages abandoned so far because a marker or a bad escape came before
  /// their payload was complete, or a FileId went on too long.
  std::uint64_t brokenMessages() const { return brokenMessages_; }

 private:
  enum class State {
    Hunt,          // waiting for a marker
    Command,       // marker seen, command byte next
    Payload,       // collecting payload bytes
    Escape,        // escape byte seen inside a payload
    AfterCommand,  // command message done, CR LF may follow
    AfterCr,       // CR after a command message, LF next
    FileId,        // collecting identifier characters
    FileIdCr,      // CR after identifier characters, LF next
  };

  void take(std::uint8_t byte, std::vector<PanelMessage>& out);
  void skip(std::uint64_t count) {
    skippedBytes_ += count;
    pendingSkip_ += count;
  }
  void emit(std::vector<PanelMessage>& out);
  void abandon(std::uint8_t byte);
  void abandonFileId(std::uint8_t byte, std::vector<PanelMessage>& out);

  State state_ = State::Hunt;
  PanelMessage current_;
  int expected_ = 0;             // payload bytes the current message needs
  std::uint64_t wireBytes_ = 0;  // bytes of the current message taken so far
  std::uint64_t pendingSkip_ = 0;
  std::size_t feedIndex_ = 0;  // index of the byte being taken in the current feed
  std::uint64_t skippedBytes_ = 0;
  std::uint64_t brokenMessages_ = 0;
};

}  // namespace ggx::board
