#include "platform/win32/preview_window.h"

#include <array>
#include <atomic>
#include <string>

#include "platform/win32/console_keys.h"

namespace ggx {
namespace {

constexpr wchar_t kClassName[] = L"GgxPreviewWindow";
constexpr wchar_t kTitle[] = L"GGX preview";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Posted by the program's thread: the text has changed, or the window is to close.
constexpr UINT kWake = WM_APP + 1;
constexpr int kWidth = TextGrid::kColumns * 8;
constexpr int kHeight = TextGrid::kRows * 8;
constexpr int kCell = 8;
constexpr COLORREF kBackground = RGB(0, 0, 0);
constexpr COLORREF kForeground = RGB(192, 192, 192);
// The exit status of a console program that Ctrl-C ends.
constexpr UINT kControlCExit = 0xC000013A;

bool registerWindowClass(WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kClassName;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

/// Ctrl-C in the window stops the program as it does in the console: the
/// console's Ctrl-C goes to every program attached to it, whose handlers
/// (the console's, which gives back its mode) run before the default one
/// ends the program. Without a console there is nothing to give back.
void interruptProgram() {
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) ExitProcess(kControlCExit);
}

class PreviewLoop final : public WindowLoop {
 public:
  bool open() override;
  void run(WindowShared& shared) override;
  void close() override;
  void wake() override;

  HWND handle() const { return window_; }

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void addKeys(std::deque<Key> keys);
  void paint();

  // The window's thread only, but for window_, which is set before the
  // program's thread may call wake().
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  WindowShared* shared_ = nullptr;
  TextGrid shown_;
  TypedCharacters typed_;
  /// A wake-up is on its way: one is enough however often the text changes.
  std::atomic<bool> wakePosted_{false};
};

bool PreviewLoop::open() {
  if (!registerWindowClass(&PreviewLoop::windowProc)) return false;
  RECT frame{0, 0, kWidth, kHeight};
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  window_ = CreateWindowExW(0, kClassName, kTitle, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return false;
  // Terminal is the 8 x 8 OEM raster font of the classic console; where it is
  // missing the font mapper picks the nearest fixed-pitch one, and the drawing
  // spaces the characters 8 pixels apart whatever their own width.
  font_ = CreateFontW(kCell, kCell, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, OEM_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                      FIXED_PITCH | FF_MODERN, L"Terminal");
  ShowWindow(window_, SW_SHOWNORMAL);
  // The keys come from this window from now on, so it takes the focus from
  // the console the command was typed in.
  SetForegroundWindow(window_);
  return true;
}

void PreviewLoop::run(WindowShared& shared) {
  shared_ = &shared;
  InvalidateRect(window_, nullptr, FALSE);
  MSG message;
  // Ends at WM_QUIT (posted when the user closes the window, when the program
  // asks, or when the window is destroyed) or when GetMessage fails.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void PreviewLoop::close() {
  if (IsWindow(window_)) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
}

void PreviewLoop::wake() {
  if (!wakePosted_.exchange(true)) PostMessageW(window_, kWake, 0, 0);
}

LRESULT CALLBACK PreviewLoop::windowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<PreviewLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (self->window_ == nullptr) self->window_ = window;  // messages of CreateWindowExW itself
  return self->onMessage(message, wParam, lParam);
}

LRESULT PreviewLoop::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // paint() covers every pixel; erasing first only flickers
    case WM_CHAR: {
      const auto unit = static_cast<wchar_t>(wParam);
      if (unit == L'\x03') {
        interruptProgram();
        return 0;
      }
      std::deque<Key> keys;
      typed_.add(unit, keys);
      addKeys(std::move(keys));
      return 0;
    }
    case WM_KEYDOWN: {
      // Keys that type a character come again as WM_CHAR; the others are
      // taken here.
      Key key = keyForVirtualKey(static_cast<WORD>(wParam));
      if (!key.empty()) addKeys({std::move(key)});
      return 0;
    }
    case kWake:
      wakePosted_ = false;
      if (shared_ != nullptr && shared_->stopping()) {
        PostQuitMessage(0);
      } else {
        InvalidateRect(window_, nullptr, FALSE);
      }
      return 0;
    case WM_CLOSE:
      // The user's close; the window itself goes once the loop has ended.
      PostQuitMessage(0);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void PreviewLoop::addKeys(std::deque<Key> keys) {
  if (shared_ != nullptr) shared_->addKeys(std::move(keys));
}

void PreviewLoop::paint() {
  if (shared_ != nullptr) shared_->takeText(shown_);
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
    const std::string_view line = shown_.row(r);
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

}  // namespace

std::unique_ptr<ThreadedWindow> openPreviewWindow() {
  return ThreadedWindow::open(std::make_unique<PreviewLoop>());
}

HWND previewWindowHandle(ThreadedWindow& window) {
  return static_cast<PreviewLoop&>(window.loop()).handle();
}

}  // namespace ggx
