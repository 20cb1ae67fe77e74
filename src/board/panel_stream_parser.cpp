/*
 * Cuts a raw byte stream into panel messages. feed hands each byte to take, a state machine that
 * hunts for a marker, looks the command up with describeCommand, gathers the payload and passes
 * the finished message to emit. The state lives in the object, so a message may be split across
 * feed calls, but the bytes must come in stream order. Cut messages go through abandon or
 * abandonFileId, which count the loss and choose the state to resume from.
 */
#include "board/panel_stream_parser.h"

#include "link/display.h"
#include "link/protocol.h"

namespace ggx::board {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

// The escape byte is followed by the payload value minus 0x4E, and only the
// three values that need escaping can stand there.
constexpr std::uint8_t kFirstEscaped = 0x7D;
// The second byte of an escape therefore lies in 0x2F to 0x31: 0x30 + 0x4E = 0x7E, for example.
constexpr std::uint8_t kLastEscaped = 0x7F;

}  // namespace

std::optional<CommandInfo> describeCommand(std::uint8_t command) {
  switch (command) {
    case cmd::kBlank12:
      return CommandInfo{MessageType::Blank, static_cast<std::uint8_t>(panelBit(1) | panelBit(2)),
                         0};
    case cmd::kClear12:
      return CommandInfo{MessageType::Clear, static_cast<std::uint8_t>(panelBit(1) | panelBit(2)),
                         0};
    case cmd::kClear3:
      return CommandInfo{MessageType::Clear, panelBit(3), 0};
    case cmd::kClear4:
      return CommandInfo{MessageType::Clear, panelBit(4), 0};
    case cmd::kShow12:
      return CommandInfo{MessageType::Show, static_cast<std::uint8_t>(panelBit(1) | panelBit(2)),
                         0};
    case cmd::kStandAlone:
      return CommandInfo{MessageType::StandAlone, 0, 0};
    case cmd::kFileId:
      // The length stays 0 although characters follow: take collects them in its FileId state,
      // which does not use payloadLength.
      return CommandInfo{MessageType::FileId, 0, 0};
    default:
      break;
  }
  struct PixelOperation {
    PanelOperation op;
    MessageType type;
    int payloadLength;
  };
  static constexpr PixelOperation kPixelOperations[] = {
      {PanelOperation::RollLeft, MessageType::RollLeft, 2},
      {PanelOperation::RollRight, MessageType::RollRight, 2},
      {PanelOperation::RollUp, MessageType::RollUp, kBytesPerPanelRow},
      {PanelOperation::RollDown, MessageType::RollDown, kBytesPerPanelRow},
      {PanelOperation::FrameLoad, MessageType::FrameLoad, kPanelBytes},
  };
  // Runs each pair of operation and panel through panelCommand until one gives the byte, so the
  // command values are not repeated here.
  for (const PixelOperation& entry : kPixelOperations) {
    for (int panel = 1; panel <= kPanelCount; ++panel) {
      if (panelCommand(entry.op, panel) == command) {
        return CommandInfo{entry.type, panelBit(panel), entry.payloadLength};
      }
    }
  }
  return std::nullopt;
}

// take chooses the fixed-length payload path by this, so a type listed here needs a length above 0
// in describeCommand; with 0 the size test would never match.
bool carriesPixels(MessageType type) {
  switch (type) {
    case MessageType::RollLeft:
    case MessageType::RollRight:
    case MessageType::RollUp:
    case MessageType::RollDown:
    case MessageType::FrameLoad:
      return true;
    default:
      return false;
  }
}

const char* messageTypeName(MessageType type) {
  switch (type) {
    case MessageType::Blank:
      return "Blank";
    case MessageType::Clear:
      return "Clear";
    case MessageType::Show:
      return "Show";
    case MessageType::StandAlone:
      return "StandAlone";
    case MessageType::FileId:
      return "FileId";
    case MessageType::RollLeft:
      return "RollLeft";
    case MessageType::RollRight:
      return "RollRight";
    case MessageType::RollUp:
      return "RollUp";
    case MessageType::RollDown:
      return "RollDown";
    case MessageType::FrameLoad:
      return "FrameLoad";
  }
  return "?";
}

std::string panelList(std::uint8_t panels) {
  std::string list;
  for (int panel = 1; panel <= kPanelCount; ++panel) {
    if ((panels & panelBit(panel)) == 0) continue;
    if (!list.empty()) list += '+';
    list += static_cast<char>('0' + panel);
  }
  return list.empty() ? "-" : list;
}

void PanelStreamParser::feed(std::span<const std::uint8_t> bytes, std::vector<PanelMessage>& out) {
  // The loop counter is a member so that emit can store the position of the completing byte,
  // counted from the start of this call's bytes. Messages are added to what out already holds.
  for (feedIndex_ = 0; feedIndex_ < bytes.size(); ++feedIndex_) take(bytes[feedIndex_], out);
}

std::vector<PanelMessage> PanelStreamParser::feed(std::span<const std::uint8_t> bytes) {
  std::vector<PanelMessage> out;
  feed(bytes, out);
  return out;
}

// Gives this message the bytes skipped since the last one and starts that count again. current_ is
// replaced because a move leaves its content unspecified.
void PanelStreamParser::emit(std::vector<PanelMessage>& out) {
  current_.skippedBefore = pendingSkip_;
  current_.lastByte = feedIndex_;
  pendingSkip_ = 0;
  out.push_back(std::move(current_));
  current_ = PanelMessage{};
}

// A payload message cut short: everything of it is dropped, and a marker that
// cut it begins the next message.
void PanelStreamParser::abandon(std::uint8_t byte) {
  ++brokenMessages_;
  current_ = PanelMessage{};
  if (byte == kMarker) {
    // wireBytes_ already counts the byte that cut the message. Marker, command, three payload
    // bytes and a new marker make 6: 5 are skipped, and the new marker is byte 1 of the next
    // message.
    skip(wireBytes_ - 1);
    wireBytes_ = 1;
    state_ = State::Command;
  } else {
    skip(wireBytes_);
    state_ = State::Hunt;
  }
}

// FileId characters are not escaped, so a marker among them may be the start
// of the next message after a cut FileId: the bytes after the command byte are
// read again from scratch.
void PanelStreamParser::abandonFileId(std::uint8_t byte, std::vector<PanelMessage>& out) {
  ++brokenMessages_;
  // At most four bytes are read again: two characters, a CR and this byte. A FileId needs at least
  // five before it can be abandoned, so the replay cannot come back here. The payload is taken out
  // first because the replay fills current_ anew.
  std::vector<std::uint8_t> again = std::move(current_.payload);
  if (state_ == State::FileIdCr) again.push_back(kCr);
  again.push_back(byte);
  current_ = PanelMessage{};
  // Counts only the marker and the command byte; take accounts for the others as it reads them
  // again.
  skip(2);
  state_ = State::Hunt;
  for (std::uint8_t b : again) take(b, out);
}

void PanelStreamParser::take(std::uint8_t byte, std::vector<PanelMessage>& out) {
  switch (state_) {
    case State::Hunt:
      if (byte == kMarker) {
        wireBytes_ = 1;
        state_ = State::Command;
      } else {
        skip(1);
      }
      return;

    case State::Command: {
      const std::optional<CommandInfo> info = describeCommand(byte);
      if (!info) {
        if (byte == kMarker) {
          skip(1);  // a lone marker; this one may begin a message
        } else {
          skip(2);
          state_ = State::Hunt;
        }
        return;
      }
      current_ = PanelMessage{info->type, byte, info->panels, {}, 0};
      wireBytes_ = 2;
      if (carriesPixels(info->type)) {
        expected_ = info->payloadLength;
        current_.payload.reserve(static_cast<std::size_t>(expected_));
        state_ = State::Payload;
      } else if (info->type == MessageType::FileId) {
        state_ = State::FileId;
      } else {
        // The command byte completes the message, so it is emitted without waiting for the line
        // end, which the next states swallow.
        emit(out);
        state_ = State::AfterCommand;
      }
      return;
    }

    case State::Payload:
    case State::Escape: {
      ++wireBytes_;
      // Tested before the escape handling, so a raw marker ends the message even right after an
      // escape byte.
      if (byte == kMarker) {
        abandon(byte);
        return;
      }
      if (state_ == State::Payload && byte == kEscape) {
        state_ = State::Escape;
        return;
      }
      std::uint8_t value = byte;
      if (state_ == State::Escape) {
        value = static_cast<std::uint8_t>(byte + kEscapeOffset);
        if (value < kFirstEscaped || value > kLastEscaped) {
          abandon(byte);
          return;
        }
        state_ = State::Payload;
      }
      current_.payload.push_back(value);
      if (current_.payload.size() == static_cast<std::size_t>(expected_)) {
        emit(out);
        state_ = State::Hunt;
      }
      return;
    }

    case State::AfterCommand:
      if (byte == kCr) {
        state_ = State::AfterCr;
      } else if (byte == kMarker) {
        wireBytes_ = 1;
        state_ = State::Command;  // the line end may be left out (Clear panel 3 in a frame)
      } else {
        skip(1);
        state_ = State::Hunt;
      }
      return;

    case State::AfterCr:
      if (byte == kLf) {
        state_ = State::Hunt;
      } else if (byte == kMarker) {
        skip(1);
        wireBytes_ = 1;
        state_ = State::Command;
      } else {
        skip(2);
        state_ = State::Hunt;
      }
      return;

    case State::FileId:
      ++wireBytes_;
      // The CR is not stored yet: only the next byte tells whether it ends the line or belongs to
      // the identifier. CR LF right after the command gives an empty identifier.
      if (byte == kCr) {
        state_ = State::FileIdCr;
      } else if (current_.payload.size() < 2) {
        current_.payload.push_back(byte);
      } else {
        abandonFileId(byte, out);
      }
      return;

    case State::FileIdCr:
      ++wireBytes_;
      if (byte == kLf) {
        emit(out);
        state_ = State::Hunt;
      } else if (current_.payload.size() < 2) {
        // The CR was an identifier character; read this byte again after it.
        current_.payload.push_back(kCr);
        // take counts this byte again in the FileId state, so the count made above is undone.
        --wireBytes_;
        state_ = State::FileId;
        take(byte, out);
      } else {
        abandonFileId(byte, out);
      }
      return;
  }
}

}  // namespace ggx::board
