#include "platform/default_font.h"

#include <windows.h>

namespace ggx {

std::string defaultFontFile() {
  constexpr const char* kFont = "DejaVuSans-Bold.ttf";
  char program[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return kFont;  // the current folder's, then
  std::string path(program, length);
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? kFont : path.substr(0, slash + 1) + kFont;
}

}  // namespace ggx
