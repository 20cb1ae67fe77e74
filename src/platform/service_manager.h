// What a program run as a service tells the service manager (systemd's
// sd_notify): that it is ready, that its loop still turns, that it is
// stopping. Where no service manager listens (run by hand, or no systemd, as
// on Windows) every call does nothing.
#pragma once

#include <memory>
#include <string_view>

namespace ggx {

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  /// Start-up is done; `status` says what it does now.
  virtual void ready(std::string_view status) = 0;

  /// Seconds without alive() after which the manager restarts the service;
  /// 0 when it does not watch.
  virtual double watchdogSeconds() const = 0;

  /// The program's loop still turns.
  virtual void alive() = 0;

  /// It is ending of its own accord.
  virtual void stopping() = 0;
};

/// The service manager the program runs under, or one that does nothing.
std::unique_ptr<ServiceManager> makeServiceManager();

}  // namespace ggx
