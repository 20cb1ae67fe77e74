#include "platform/posix/sdl_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/posix/font8x8.h"
#include "platform/posix/preview_window.h"

namespace ggx {
namespace {

// How long the window's thread sleeps between two looks at its events and
// the text: one frame of a 60 Hz screen.
constexpr std::uint32_t kFrameMs = 16;
constexpr std::uint32_t kBackground = 0xFF000000;  // ARGB: black
constexpr std::uint32_t kForeground = 0xFFE0E0E0;  // ARGB: light grey

// SDL2 is loaded when a window first opens, not when the program starts:
// linked in, SDL2 and the fifty-odd libraries it brings (X11, Wayland, sound,
// D-Bus) would be mapped at every launch, for the many runs that never open a
// window, and a machine without SDL2 could not run the program at all.
struct SdlApi {
  decltype(&SDL_SetHint) setHint = nullptr;
  decltype(&SDL_Init) init = nullptr;
  decltype(&SDL_Quit) quit = nullptr;
  decltype(&SDL_CreateWindow) createWindow = nullptr;
  decltype(&SDL_DestroyWindow) destroyWindow = nullptr;
  decltype(&SDL_CreateRGBSurfaceWithFormatFrom) createSurfaceFrom = nullptr;
  decltype(&SDL_FreeSurface) freeSurface = nullptr;
  decltype(&SDL_GetWindowSurface) windowSurface = nullptr;
  decltype(&SDL_UpperBlit) blit = nullptr;  // what the SDL_BlitSurface macro calls
  decltype(&SDL_UpdateWindowSurface) updateWindowSurface = nullptr;
  decltype(&SDL_StartTextInput) startTextInput = nullptr;
  decltype(&SDL_PollEvent) pollEvent = nullptr;
  decltype(&SDL_Delay) delay = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<SdlApi> loadSdl() {
  void* library = nullptr;
  for (const char* name : {"libSDL2-2.0.so.0", "libSDL2.so"}) {
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) break;
  }
  if (library == nullptr) return std::nullopt;
  SdlApi api;
  const bool bound = bind(library, "SDL_SetHint", api.setHint) &&
                     bind(library, "SDL_Init", api.init) && bind(library, "SDL_Quit", api.quit) &&
                     bind(library, "SDL_CreateWindow", api.createWindow) &&
                     bind(library, "SDL_DestroyWindow", api.destroyWindow) &&
                     bind(library, "SDL_CreateRGBSurfaceWithFormatFrom", api.createSurfaceFrom) &&
                     bind(library, "SDL_FreeSurface", api.freeSurface) &&
                     bind(library, "SDL_GetWindowSurface", api.windowSurface) &&
                     bind(library, "SDL_UpperBlit", api.blit) &&
                     bind(library, "SDL_UpdateWindowSurface", api.updateWindowSurface) &&
                     bind(library, "SDL_StartTextInput", api.startTextInput) &&
                     bind(library, "SDL_PollEvent", api.pollEvent) &&
                     bind(library, "SDL_Delay", api.delay);
  if (!bound) {
    dlclose(library);
    return std::nullopt;
  }
  return api;
}

/// SDL2's functions, loaded by the first call and kept to the end of the run
/// (the library is the process's, like SDL's own state); nullptr without SDL2.
const SdlApi* sdl() {
  static const std::optional<SdlApi> api = loadSdl();
  return api ? &*api : nullptr;
}

struct TerminalKey {
  SDL_Keycode code;
  const char* sequence;
};

// Keys that type no character, as a terminal sends them, so the program sees
// the same key press whether it came from the terminal or from the window.
constexpr TerminalKey kTerminalKeys[] = {
    {SDLK_RETURN, "\r"},      {SDLK_KP_ENTER, "\r"},    {SDLK_BACKSPACE, "\b"},
    {SDLK_TAB, "\t"},         {SDLK_ESCAPE, "\x1b"},    {SDLK_UP, "\x1b[A"},
    {SDLK_DOWN, "\x1b[B"},    {SDLK_RIGHT, "\x1b[C"},   {SDLK_LEFT, "\x1b[D"},
    {SDLK_HOME, "\x1b[H"},    {SDLK_END, "\x1b[F"},     {SDLK_INSERT, "\x1b[2~"},
    {SDLK_DELETE, "\x1b[3~"}, {SDLK_PAGEUP, "\x1b[5~"}, {SDLK_PAGEDOWN, "\x1b[6~"},
    {SDLK_F1, "\x1bOP"},      {SDLK_F2, "\x1bOQ"},      {SDLK_F3, "\x1bOR"},
    {SDLK_F4, "\x1bOS"},      {SDLK_F5, "\x1b[15~"},    {SDLK_F6, "\x1b[17~"},
    {SDLK_F7, "\x1b[18~"},    {SDLK_F8, "\x1b[19~"},    {SDLK_F9, "\x1b[20~"},
    {SDLK_F10, "\x1b[21~"},   {SDLK_F11, "\x1b[23~"},   {SDLK_F12, "\x1b[24~"},
};

/// The key for a key going down that types no text; empty when there is none
/// (a printable key, whose character comes as text input, or a lone Shift).
Key keyForKeyDown(const SDL_Keysym& keysym) {
  const bool control = (keysym.mod & KMOD_CTRL) != 0 && (keysym.mod & KMOD_ALT) == 0;
  if (control && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
    // Ctrl-C interrupts the program, as it does in the terminal (whose
    // settings the console's handler then puts back).
    if (keysym.sym == SDLK_c) {
      kill(getpid(), SIGINT);
      return {};
    }
    return Key(1, static_cast<char>(keysym.sym - SDLK_a + 1));
  }
  for (const TerminalKey& key : kTerminalKeys) {
    if (key.code == keysym.sym) return key.sequence;
  }
  return {};
}

/// One key per character of typed text (an input method may send several).
void addTypedText(std::string_view text, std::deque<Key>& keys) {
  while (!text.empty()) {
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
      ++length;
    }
    keys.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
}

void paint(const TextGrid& grid, std::vector<std::uint32_t>& pixels) {
  constexpr int cell = kSdlCellPixels;
  for (int row = 0; row < TextGrid::kRows; ++row) {
    const std::string_view text = grid.row(row);
    for (int column = 0; column < TextGrid::kColumns; ++column) {
      const Glyph& glyph = glyphFor(text[static_cast<std::size_t>(column)]);
      for (int y = 0; y < cell; ++y) {
        const std::size_t first =
            static_cast<std::size_t>((row * cell + y) * kSdlWidth + column * cell);
        for (int x = 0; x < cell; ++x) {
          const bool lit = (glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0;
          pixels[first + static_cast<std::size_t>(x)] = lit ? kForeground : kBackground;
        }
      }
    }
  }
}

/// The window and its loop. SDL's event wait is not used: while it waits, SDL
/// wakes itself by sending an event to the window over a second connection
/// to the X server, and when that send is handled after the window has been
/// destroyed, the X library ends the program (BadWindow). Polling needs no
/// such wake-up.
class SdlLoop final : public WindowLoop {
 public:
  explicit SdlLoop(const char* windowSystem) : windowSystem_(windowSystem) {}

  bool open() override;
  void run(WindowShared& shared) override;
  void close() override;
  /// The loop looks at the text every frame.
  void wake() override {}

 private:
  void handle(const SDL_Event& event, WindowShared& shared);
  void redraw(const TextGrid& shown);

  const char* windowSystem_;
  const SdlApi* api_ = nullptr;
  std::vector<std::uint32_t> pixels_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* picture_ = nullptr;
  bool userClosed_ = false;
  bool exposed_ = false;
};

bool SdlLoop::open() {
  api_ = sdl();
  if (api_ == nullptr) return false;
  // SDL would otherwise take over SIGINT and SIGTERM and turn them into a quit
  // event: Ctrl-C in the terminal would only close the window, and the
  // console's handlers that restore the terminal would be gone.
  api_->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the window system named: when it cannot be reached, SDL would go on
  // to others, down to taking over the graphics card of a text console.
  // SDL_VIDEODRIVER in the environment still has the last word.
  api_->setHint(SDL_HINT_VIDEODRIVER, windowSystem_);
  // The picture is drawn in memory and copied to the window as it is, so the
  // window system's own picture buffer serves (shared memory on X11). Drawing
  // through a graphics-card renderer would gain nothing, load the OpenGL
  // libraries, and make SDL replace the window with one made for the
  // renderer: a close or a key that reached the first window would be lost.
  api_->setHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (api_->init(SDL_INIT_VIDEO) != 0) return false;
  pixels_.assign(static_cast<std::size_t>(kSdlWidth) * kSdlHeight, kBackground);
  window_ = api_->createWindow("GGX preview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kSdlWidth, kSdlHeight, 0);
  if (window_ != nullptr) {
    picture_ = api_->createSurfaceFrom(pixels_.data(), kSdlWidth, kSdlHeight, 32, kSdlWidth * 4,
                                       SDL_PIXELFORMAT_ARGB8888);
  }
  if (picture_ == nullptr) {
    if (window_ != nullptr) api_->destroyWindow(window_);
    api_->quit();
    return false;
  }
  // The window's picture buffer is made now rather than at the first redraw.
  api_->windowSurface(window_);
  api_->startTextInput();
  return true;
}

void SdlLoop::run(WindowShared& shared) {
  TextGrid shown;
  bool first = true;
  while (true) {
    SDL_Event event;
    while (api_->pollEvent(&event) == 1) handle(event, shared);
    if (userClosed_ || shared.stopping()) return;
    const bool changed = shared.takeText(shown);
    if (changed || exposed_ || first) redraw(shown);
    exposed_ = false;
    first = false;
    api_->delay(kFrameMs);
  }
}

void SdlLoop::handle(const SDL_Event& event, WindowShared& shared) {
  switch (event.type) {
    case SDL_TEXTINPUT: {
      std::deque<Key> keys;
      addTypedText(event.text.text, keys);
      shared.addKeys(std::move(keys));
      break;
    }
    case SDL_KEYDOWN:
      if (Key key = keyForKeyDown(event.key.keysym); !key.empty()) shared.addKeys({std::move(key)});
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) userClosed_ = true;
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) exposed_ = true;
      break;
    case SDL_QUIT:
      userClosed_ = true;
      break;
    default:
      break;
  }
}

void SdlLoop::redraw(const TextGrid& shown) {
  paint(shown, pixels_);
  // Asked for each time: a window manager that resizes the window gives it a new surface.
  if (SDL_Surface* screen = api_->windowSurface(window_)) {
    api_->blit(picture_, nullptr, screen, nullptr);
    api_->updateWindowSurface(window_);
  }
}

void SdlLoop::close() {
  api_->freeSurface(picture_);
  api_->destroyWindow(window_);
  api_->quit();
}

}  // namespace

std::unique_ptr<WindowConsole> openPreviewWindow() {
  const auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  // No window system named: SDL would only spend time finding that out, and
  // might say so on standard error.
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return nullptr;
  return openSdlWindow(named("DISPLAY") ? "x11" : "wayland");
}

std::unique_ptr<ThreadedWindow> openSdlWindow(const char* windowSystem) {
  return ThreadedWindow::open(std::make_unique<SdlLoop>(windowSystem));
}

}  // namespace ggx
