// Windows tells no news of interfaces on the io_context's wait, so the list
// is looked at again about once a second.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/asio/interface_watcher.h"

namespace ggx {

namespace {

// Asks for the size first, then converts. With length -1 the size counts the terminating zero:
// "Wi-Fi" gives 6, so text has 5 characters and the second call writes its zero over the string's
// own. A size of 0 (failure) or 1 (an empty name) gives an empty string.
std::string utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

InterfaceWatcher::InterfaceWatcher() = default;

InterfaceWatcher::~InterfaceWatcher() = default;

void InterfaceWatcher::readNews() {}

std::vector<NetworkInterface> InterfaceWatcher::list() {
  std::vector<NetworkInterface> found;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // When the buffer is too small the call puts the size it needs in size, and the next round grows
  // the buffer to it. Adapters can change in between, hence up to three tries.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    result = GetAdaptersAddresses(
        AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
        nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  // Any failure, an overflow on the third try included, gives an empty list.
  if (result != NO_ERROR) return found;
  // The entries and what they point to lie in buffer, which must stay untouched during this loop.
  for (auto* each = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); each != nullptr;
       each = each->Next) {
    if (each->OperStatus != IfOperStatusUp || (each->Flags & IP_ADAPTER_NO_MULTICAST) != 0) {
      continue;
    }
    NetworkInterface one{utf8(each->FriendlyName), each->IfIndex, {}};
    for (auto* unicast = each->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const SOCKADDR* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      sockaddr_in local{};
      std::memcpy(&local, address, sizeof local);
      Ipv4Address bytes{};
      std::memcpy(bytes.data(), &local.sin_addr.s_addr, 4);
      one.addresses.push_back(bytes);
    }
    if (!one.addresses.empty()) found.push_back(std::move(one));
  }
  std::sort(found.begin(), found.end(), [](const NetworkInterface& a, const NetworkInterface& b) {
    return a.index < b.index;
  });
  return found;
}

}  // namespace ggx
