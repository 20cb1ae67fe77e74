#include "platform/win32/preview_window.h"

#include <array>
#include <string>

namespace ggx {
namespace {

constexpr wchar_t kClassName[] = L"GgxPreviewWindow";
constexpr wchar_t kTitle[] = L"ggx";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Asks the window thread to close the window: only the thread that made a
// window may destroy it.
constexpr UINT kCloseRequest = WM_APP + 1;
constexpr int kCell = 8;
constexpr COLORREF kBackground = RGB(0, 0, 0);
constexpr COLORREF kForeground = RGB(192, 192, 192);

bool registerWindowClass(WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kClassName;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

std::unique_ptr<PreviewWindow> PreviewWindow::open() {
  std::unique_ptr<PreviewWindow> window(new PreviewWindow());
  std::promise<HWND> created;
  std::future<HWND> made = created.get_future();
  PreviewWindow* self = window.get();
  window->thread_ = std::thread([self, &created] { self->run(created); });
  // The window thread has set window_ by the time it reports.
  if (made.get() == nullptr) {
    window->thread_.join();
    return nullptr;
  }
  return window;
}

PreviewWindow::~PreviewWindow() {
  if (!thread_.joinable()) return;
  // Refused once the user has closed the window; its thread has then ended
  // or is about to.
  PostMessageW(window_, kCloseRequest, 0, 0);
  thread_.join();
}

void PreviewWindow::run(std::promise<HWND>& created) {
  HWND window = nullptr;
  if (registerWindowClass(&PreviewWindow::windowProc)) {
    RECT frame{0, 0, kWidth, kHeight};
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    window = CreateWindowExW(0, kClassName, kTitle, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
  }
  if (window == nullptr) window_ = nullptr;
  created.set_value(window);
  if (window == nullptr) return;

  // Terminal is the 8 x 8 OEM raster font of the classic console; where it is
  // missing the font mapper picks the nearest fixed-pitch one, and the drawing
  // spaces the characters 8 pixels apart whatever their own width.
  font_ = CreateFontW(kCell, kCell, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, OEM_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                      FIXED_PITCH | FF_MODERN, L"Terminal");
  ShowWindow(window, SW_SHOWNORMAL);
  // The keys come from this window from now on, so it takes the focus from
  // the console the command was typed in.
  SetForegroundWindow(window);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (font_ != nullptr) DeleteObject(font_);
}

LRESULT CALLBACK PreviewWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<PreviewWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (self->window_ == nullptr) self->window_ = window;
  return self->onMessage(message, wParam, lParam);
}

LRESULT PreviewWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // paint() covers every pixel; erasing first only flickers
    case WM_CHAR: {
      std::deque<Key> keys;
      typed_.add(static_cast<wchar_t>(wParam), keys);
      keys_.add(std::move(keys));
      return 0;
    }
    case WM_KEYDOWN: {
      // Keys that type a character come again as WM_CHAR; the others are
      // taken here.
      Key key = keyForVirtualKey(static_cast<WORD>(wParam));
      if (!key.empty()) keys_.add({std::move(key)});
      return 0;
    }
    case WM_CLOSE:
    case kCloseRequest: {
      // The user's close counts as pressing Escape: a wait for a key ends
      // and the program goes on. The program's own close leaves no key.
      keys_.close(message == WM_CLOSE);
      DestroyWindow(window_);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void PreviewWindow::paint() {
  const TextGrid shown = text();
  PAINTSTRUCT paintInfo;
  HDC screen = BeginPaint(window_, &paintInfo);
  // Drawn off screen and copied in one go, so a frame never shows half drawn.
  HDC canvas = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, kWidth, kHeight);
  HGDIOBJ oldPicture = SelectObject(canvas, picture);
  HGDIOBJ oldFont = font_ != nullptr ? SelectObject(canvas, font_) : nullptr;

  const RECT all{0, 0, kWidth, kHeight};
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(canvas, &all, background);
  DeleteObject(background);
  SetBkMode(canvas, TRANSPARENT);
  SetTextColor(canvas, kForeground);
  std::array<INT, TextGrid::kColumns> advances;
  advances.fill(kCell);
  for (int r = 0; r < TextGrid::kRows; ++r) {
    const std::string_view line = shown.row(r);
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    ExtTextOutA(canvas, 0, r * kCell, 0, nullptr, line.data(), static_cast<UINT>(line.size()),
                advances.data());
  }

  BitBlt(screen, 0, 0, kWidth, kHeight, canvas, 0, 0, SRCCOPY);
  if (oldFont != nullptr) SelectObject(canvas, oldFont);
  SelectObject(canvas, oldPicture);
  DeleteObject(picture);
  DeleteDC(canvas);
  EndPaint(window_, &paintInfo);
}

void PreviewWindow::write(std::string_view text) {
  if (keys_.closed()) return;
  {
    std::lock_guard lock(mutex_);
    grid_.write(text);
  }
  InvalidateRect(window_, nullptr, FALSE);
}

void PreviewWindow::clearScreen() {
  if (keys_.closed()) return;
  {
    std::lock_guard lock(mutex_);
    grid_.clear();
  }
  InvalidateRect(window_, nullptr, FALSE);
}

void PreviewWindow::flush() {
  // Text is drawn by the window thread as soon as it can; nothing waits here.
}

void PreviewWindow::collectKeys(std::deque<Key>& keys) {
  keys_.collect(keys);
}

bool PreviewWindow::awaitKeys() {
  return keys_.await();
}

bool PreviewWindow::closed() const {
  return keys_.closed();
}

TextGrid PreviewWindow::text() const {
  std::lock_guard lock(mutex_);
  return grid_;
}

}  // namespace ggx
