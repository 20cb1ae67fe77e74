// Types Ctrl-C into the preview window of a running ggx.exe, as a user would:
// waits (up to ten seconds) for the window, then posts it the character that
// Ctrl-C makes. Exit status 0 once posted, 1 when no window came.
#include <windows.h>

int main() {
  for (int tries = 0; tries < 200; ++tries) {
    if (HWND window = FindWindowW(L"GgxPreviewWindow", nullptr)) {
      return PostMessageW(window, WM_CHAR, 3, 0) ? 0 : 1;
    }
    Sleep(50);
  }
  return 1;
}
