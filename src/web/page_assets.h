// The status page's own files, built into the program: it needs nothing from
// the internet, no fonts, scripts or styles from elsewhere.
#pragma once

#include <string_view>

namespace ggx::web {

extern const std::string_view kPageHtml;
extern const std::string_view kPageCss;
extern const std::string_view kPageJs;

}  // namespace ggx::web
