#include "platform/win32/win32_console.h"

#include <algorithm>
#include <array>

namespace ggx {
namespace {

// One check reads at most this much, so a bottomless input cannot keep a
// check that must not wait from ever returning.
constexpr std::size_t kReadPerCheck = 4096;
// Set by a terminal that wants keys as escape sequences; cleared, so that
// every key comes as one key event with its virtual-key code.
constexpr DWORD kVirtualTerminalInput = 0x0200;  // ENABLE_VIRTUAL_TERMINAL_INPUT

// A console control handler is given no context, so the one console input in
// key mode is recorded here for it.
struct SavedConsoleMode {
  HANDLE input = nullptr;
  DWORD mode = 0;
};
SavedConsoleMode savedMode;

BOOL WINAPI restoreOnControl(DWORD) {
  if (savedMode.input != nullptr) SetConsoleMode(savedMode.input, savedMode.mode);
  return FALSE;  // the default handler goes on to end the process
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

/// Key-event mode on a console input for as long as it lives: keys arrive as
/// they are pressed, unechoed. The console is shared with the shell that
/// started the program, so the mode found at the start comes back when it
/// ends, and on Ctrl-C, Ctrl-Break or a closed console if it never gets to end.
class ConsoleKeyMode {
 public:
  explicit ConsoleKeyMode(HANDLE input) {
    DWORD original = 0;
    if (!GetConsoleMode(input, &original)) return;
    savedMode = {input, original};
    SetConsoleCtrlHandler(restoreOnControl, TRUE);
    const DWORD keys =
        original & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                       ENABLE_WINDOW_INPUT | kVirtualTerminalInput);
    // Processed input stays on: Ctrl-C ends the program as it does any other.
    SetConsoleMode(input, keys | ENABLE_PROCESSED_INPUT);
  }
  ~ConsoleKeyMode() {
    if (savedMode.input == nullptr) return;
    SetConsoleMode(savedMode.input, savedMode.mode);
    SetConsoleCtrlHandler(restoreOnControl, FALSE);
    savedMode = {};
  }
  ConsoleKeyMode(const ConsoleKeyMode&) = delete;
  ConsoleKeyMode& operator=(const ConsoleKeyMode&) = delete;
};

Win32Console::Win32Console(HANDLE input, HANDLE output, WindowOpener windowOpener)
    : inputHandle_(input),
      outputHandle_(output),
      outputIsConsole_(isConsole(output)),
      windows_(std::move(windowOpener)) {
  if (inputHandle_ == nullptr || inputHandle_ == INVALID_HANDLE_VALUE) return;
  if (isConsole(inputHandle_)) {
    keyMode_ = std::make_unique<ConsoleKeyMode>(inputHandle_);
    return;
  }
  switch (GetFileType(inputHandle_)) {
    case FILE_TYPE_PIPE:
    case FILE_TYPE_DISK:
    case FILE_TYPE_CHAR:  // NUL, which reads as empty
      inputBytes_ = std::make_unique<InputBytes>(inputHandle_);
      break;
    default:
      break;  // nothing that can be read: no key ever comes
  }
}

Win32Console::~Win32Console() {
  windows_.close();
  flush();
}

void Win32Console::write(std::string_view text) {
  if (WindowConsole* open = windows_.window()) return open->write(text);
  // Written at once: a show runner's log (a pipe) and a user watching a
  // countdown that never waits must see each line when it is printed.
  output_ += text;
  flush();
}

void Win32Console::clearScreen() {
  if (WindowConsole* open = windows_.window()) return open->clearScreen();
  if (!outputIsConsole_) return;
  flush();
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(outputHandle_, &screen)) return;
  const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  const COORD home{0, 0};
  DWORD done = 0;
  FillConsoleOutputCharacterA(outputHandle_, ' ', cells, home, &done);
  FillConsoleOutputAttribute(outputHandle_, screen.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(outputHandle_, home);
}

void Win32Console::flush() {
  if (WindowConsole* open = windows_.window()) return open->flush();
  std::size_t done = 0;
  while (done < output_.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(output_.size() - done, 1 << 20));
    DWORD written = 0;
    // A closed pipe or a full disk: the text is dropped.
    if (!WriteFile(outputHandle_, output_.data() + done, chunk, &written, nullptr) || written == 0)
      break;
    done += written;
  }
  output_.clear();
}

void Win32Console::collectKeys(std::deque<Key>& keys) {
  WindowConsole* open = windows_.window();
  windows_.takeLeftKeys(keys);
  if (open) return open->collectKeys(keys);
  if (keyMode_) {
    std::array<INPUT_RECORD, 64> records;
    DWORD taken = 0;
    DWORD waiting = 0;
    while (taken < kReadPerCheck && GetNumberOfConsoleInputEvents(inputHandle_, &waiting) &&
           waiting > 0) {
      DWORD got = 0;
      const DWORD wanted = std::min<DWORD>(waiting, records.size());
      if (!ReadConsoleInputW(inputHandle_, records.data(), wanted, &got) || got == 0) return;
      for (DWORD i = 0; i < got; ++i) {
        // Mouse, focus and resize events are read and dropped, so that the
        // input stops signalling a wait.
        if (records[i].EventType == KEY_EVENT) addKeyEvent(records[i].Event.KeyEvent, typed_, keys);
      }
      taken += got;
    }
    return;
  }
  if (!inputBytes_) return;
  std::string bytes;
  inputBytes_->take(bytes, kReadPerCheck);
  // A file or pipe is not a keyboard: each byte stands for one key press.
  for (const char c : bytes) keys.emplace_back(1, c);
}

bool Win32Console::awaitKeys() {
  if (windows_.hasLeftKeys()) return true;
  if (WindowConsole* open = windows_.window()) {
    // Even a window closed during the wait has a key to give: its Escape.
    open->awaitKeys();
    return true;
  }
  if (keyMode_) return WaitForSingleObject(inputHandle_, INFINITE) == WAIT_OBJECT_0;
  return inputBytes_ && inputBytes_->await();
}

bool Win32Console::openWindow() {
  // Text written before "#DIS" stays in the console.
  windows_.close();
  flush();
  return windows_.open();
}

}  // namespace ggx
