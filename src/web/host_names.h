// Which names a request's Host header may give. A page on the home network is
// open to DNS rebinding: a web site whose name is made to resolve to this
// machine would be, to the visitor's browser, the same origin as the page, and
// could read /status.json. Its requests carry the site's name in Host, so the
// server answers only names that mean this machine: an IP address as written,
// localhost, and the machine's own name (with ".local" for mDNS).
#pragma once

#include <string_view>

namespace ggx::web {

/// True when a request naming `host` (the Host header, with or without a port;
/// empty when the request had none, as HTTP/1.0 allows) is for this page on a
/// machine called `machineName`.
bool hostAllowed(std::string_view host, std::string_view machineName);

}  // namespace ggx::web
