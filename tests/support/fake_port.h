// A serial port that records every write call as one chunk (one step must be
// one write) and opens or refuses as a test decides. The bytes written can be
// held to a budget, and need not be kept.
#pragma once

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
  long queuedOutputBytes() override { return queued; }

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
