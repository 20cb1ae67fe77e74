// Text that came over the network (source names, anything read out of a
// packet) made safe to print: control characters, format characters (the
// bidi overrides, zero-width and line or paragraph separators), bytes that are
// not UTF-8, the backslash and the double quote are written as \xNN, so a
// name can neither end a log line, nor send the terminal an escape, nor close
// the quotes it is shown in, nor read as something else than it is. Everything that prints a
// stranger's text goes through this one rule. Addresses are written here too.
#pragma once

#include <string>
#include <string_view>

#include "platform/network.h"

namespace ggx::live {

/// `text` with every byte that is not printable UTF-8 (and `\` and `"`) as \xNN;
/// a format character's bytes each as \xNN.
std::string printableText(std::string_view text);

/// "10.0.0.5".
std::string addressText(const Ipv4Address& address);

}  // namespace ggx::live
