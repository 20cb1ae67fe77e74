#include "platform/posix/preview_window.h"

namespace ggx {

std::unique_ptr<WindowConsole> openPreviewWindow() {
  return nullptr;
}

}  // namespace ggx
