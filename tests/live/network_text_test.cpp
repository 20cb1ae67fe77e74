// Text from the network made printable: what is kept and what is escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/network_text.h"

namespace ggx::live {
namespace {

TEST(NetworkText, KeepsPrintableUtf8AndEscapesEverythingElse) {
  struct Case {
    std::string text;
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{
           {"Desk 1 (main)", "Desk 1 (main)"},
           {"Bühne – Pult ✓ 🎛", "Bühne – Pult ✓ 🎛"},
           {"a\nb\r\tc", "a\\x0Ab\\x0D\\x09c"},
           {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
           {"back\\slash \"quoted\"", "back\\x5Cslash \\x22quoted\\x22"},
           {"\xc2\x9b"
            "31m",
            "\\xC2\\x9B31m"},  // C1 CSI, as UTF-8
           {"\x9b"
            "31m",
            "\\x9B31m"},                                  // C1 CSI, as a bare byte
           {"\xc3", "\\xC3"},                             // cut short
           {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong
           {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
           {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
           {std::string("a\0b", 3), "a\\x00b"},
           // Format characters: "evil" shown right to left reads "live".
           {"\u202Elive", "\\xE2\\x80\\xAElive"},
           {"a\u2028b\u2029c", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c"},
           {"zero\u200Bwidth\uFEFF\u00AD", "zero\\xE2\\x80\\x8Bwidth\\xEF\\xBB\\xBF\\xC2\\xAD"},
           {"tag\U000E0041", "tag\\xF3\\xA0\\x81\\x81"},
           {"\u2027\u2030\u00AE", "\u2027\u2030\u00AE"},  // their neighbours are kept
       }) {
    EXPECT_EQ(printableText(c.text), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace ggx::live
