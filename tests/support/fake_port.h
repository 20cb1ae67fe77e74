// A serial port that records every write call as one chunk (one step must be
// one write) and opens or refuses as a test decides. The bytes written can be
// held to a budget, and need not be kept. Writes that never wait take only
// what a test lets them (a board that stops reading), and the device can
// hang up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "support/budget.h"

namespace ggx::testing {

using Bytes = std::vector<std::uint8_t>;

class FakePort final : public SerialPort {
 public:
  bool open(const PortTarget& target) override {
    opens.push_back(target);
    open_ = opensAllowed(target);
    return open_;
  }
  PortFailure lastFailure() const override { return failure; }
  bool probe(const PortTarget& target) override {
    probes.push_back(target);
    return opensAllowed(target);
  }
  std::vector<SerialDeviceEntry> pathDevices() const override { return devices; }
  void write(std::span<const std::uint8_t> bytes) override {
    if (!writeError.empty()) return;  // the device is gone: nothing taken
    written_ += bytes.size();
    byteBudget.check(static_cast<double>(written_));
    if (keepWrites) writes.emplace_back(bytes.begin(), bytes.end());
  }
  std::size_t writeSome(std::span<const std::uint8_t> bytes) override {
    if (!writeError.empty()) return 0;
    const std::size_t taken = std::min(bytes.size(), takes);
    if (takes != kTakesAll) takes -= taken;
    if (taken > 0) write(bytes.first(taken));
    return taken;
  }
  bool hungUp() override {
    ++hangUpLooks;
    return open_ && hangUp;
  }
  void discardOutput() override {
    if (open_) ++discards;
  }
  void drain() override {
    if (open_) ++drains;
  }
  void close() override {
    if (open_) ++closes;
    open_ = false;
  }
  bool isOpen() const override { return open_; }
  bool isPseudoTerminal() const override { return open_ && pseudoTerminal; }
  std::string lastWriteError() const override { return writeError; }
  long queuedOutputBytes() override {
    ++queueLooks;
    return queued;
  }

  /// Every byte written, in order.
  Bytes bytes() const {
    Bytes all;
    for (const auto& chunk : writes) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
  }

  std::function<bool(const PortTarget&)> opensAllowed = [](const PortTarget&) { return true; };
  std::vector<PortTarget> opens;
  std::vector<PortTarget> probes;  ///< Probes are not opens: they change nothing.
  PortFailure failure;             ///< What lastFailure() reports.
  std::vector<SerialDeviceEntry> devices;
  std::vector<Bytes> writes;
  int closes = 0;
  static constexpr std::size_t kTakesAll = static_cast<std::size_t>(-1);
  /// Bytes writeSome may still take (kTakesAll: any number); 0 is a board
  /// that has stopped reading.
  std::size_t takes = kTakesAll;
  bool hangUp = false;  ///< what hungUp() says while open
  int hangUpLooks = 0;  ///< hungUp calls: each is a system call on a real port
  int queueLooks = 0;   ///< queuedOutputBytes calls, likewise
  int discards = 0;     ///< discardOutput calls on an open port
  int drains = 0;    ///< drains of an open port
  long queued = -1;  ///< what the driver reports as still to send
  bool keepWrites = true;
  bool pseudoTerminal = false;  ///< what an open device is: a virtual board's pseudo-terminal
  /// When set, every write fails with this reason and takes nothing.
  std::string writeError;
  /// Bytes that may be written.
  Budget byteBudget;

 private:
  bool open_ = false;
  std::size_t written_ = 0;
};

}  // namespace ggx::testing
