// The board's PanelLink stream parser: any bytes, as a serial line may carry
// them, delivered in reads cut where the input's first byte says. Reads cut
// anywhere give the messages and counts of one read; every message is one
// the driver can send, with the payload its command announces, and sent
// again through the driver's encoder it reads back the same.
#include <cstdint>
#include <span>
#include <vector>

#include "board/panel_stream_parser.h"
#include "fuzz_support.h"
#include "link/protocol.h"

namespace {

using ggx::board::MessageType;
using ggx::board::PanelMessage;
using ggx::board::PanelStreamParser;
using ggx::fuzz::check;

bool sameMessage(const PanelMessage& a, const PanelMessage& b) {
  return a.type == b.type && a.command == b.command && a.panels == b.panels &&
         a.payload == b.payload && a.skippedBefore == b.skippedBefore;
}

void checkMessage(const PanelMessage& message) {
  const std::optional<ggx::board::CommandInfo> info = ggx::board::describeCommand(message.command);
  check(info.has_value(), "a message has a known command byte");
  check(info->type == message.type && info->panels == message.panels,
        "a message is what its command byte announces");
  if (ggx::board::carriesPixels(message.type)) {
    check(message.payload.size() == static_cast<std::size_t>(info->payloadLength),
          "a pixel message has the payload its command announces");
  } else if (message.type != MessageType::FileId) {
    check(message.payload.empty(), "a command message has no payload");
  }
  if (message.type == MessageType::FileId) return;  // its characters are sent unescaped

  ggx::MessageBuffer again;
  ggx::appendMessage(again, message.command, message.payload);
  PanelStreamParser fresh;
  const std::vector<PanelMessage> reread = fresh.feed(again);
  check(reread.size() == 1 &&
            sameMessage(reread.front(), PanelMessage{message.type, message.command, message.panels,
                                                     message.payload, 0, 0}),
        "a message sent again by the driver's encoder reads back the same");
  check(fresh.skippedBytes() == 0 && fresh.brokenMessages() == 0,
        "an encoded message is read without a skipped byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 16 + 1;  // bytes per read
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  PanelStreamParser whole;
  const std::vector<PanelMessage> messages = whole.feed(bytes);

  PanelStreamParser sliced;
  std::vector<PanelMessage> slicedMessages;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    const std::span<const std::uint8_t> read = bytes.subspan(at, std::min(step, bytes.size() - at));
    const std::size_t before = slicedMessages.size();
    sliced.feed(read, slicedMessages);
    for (std::size_t i = before; i < slicedMessages.size(); ++i) {
      check(slicedMessages[i].lastByte < read.size(),
            "a message ends inside the read that completed it");
    }
  }

  check(messages.size() == slicedMessages.size(), "reads cut anywhere give the same messages");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    check(sameMessage(messages[i], slicedMessages[i]), "reads cut anywhere give the same messages");
  }
  check(whole.skippedBytes() == sliced.skippedBytes() &&
            whole.brokenMessages() == sliced.brokenMessages(),
        "reads cut anywhere give the same counts");

  std::uint64_t skippedBefore = 0;
  for (const PanelMessage& message : messages) {
    checkMessage(message);
    skippedBefore += message.skippedBefore;
  }
  check(skippedBefore <= whole.skippedBytes(),
        "no message counts more skipped bytes than were skipped");
  check(whole.skippedBytes() <= bytes.size(), "no more bytes are skipped than came");
  return 0;
}
