#include "platform/win32/win32_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ggx {
namespace {

/// An anonymous pipe; either end can be closed early.
struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Pipe() { EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16)); }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read != nullptr) CloseHandle(read);
    read = nullptr;
  }
  void closeWrite() {
    if (write != nullptr) CloseHandle(write);
    write = nullptr;
  }
  void send(const std::string& bytes) const {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }
  /// Everything in the pipe now, without waiting.
  std::string drain() const {
    std::string bytes;
    DWORD available = 0;
    while (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      std::string chunk(available, '\0');
      DWORD got = 0;
      if (!ReadFile(read, chunk.data(), available, &got, nullptr)) break;
      bytes.append(chunk, 0, got);
    }
    return bytes;
  }
};

std::vector<Key> collect(Console& console) {
  std::deque<Key> keys;
  console.collectKeys(keys);
  return {keys.begin(), keys.end()};
}

/// The next `count` keys, waiting for them as a key wait does; fewer when the
/// input ends first.
std::vector<Key> awaitKeys(Console& console, std::size_t count) {
  std::deque<Key> keys;
  while (keys.size() < count && console.awaitKeys()) console.collectKeys(keys);
  return {keys.begin(), keys.end()};
}

TEST(Win32Console, TextGoesOutAsGivenWhenPrintedAndAPipeGetsNoClearScreen) {
  Pipe input;
  Pipe output;
  Win32Console console(input.read, output.write);
  console.write("PIXBOX.DAT FOUND\r\n");
  EXPECT_EQ(output.drain(), "PIXBOX.DAT FOUND\r\n");  // no wait, no flush needed
  console.write("#");
  EXPECT_EQ(output.drain(), "#");
  console.clearScreen();
  console.write(std::string("\x00\xff\x1a", 3));
  EXPECT_EQ(output.drain(), std::string("\x00\xff\x1a", 3));
  console.flush();
  EXPECT_EQ(output.drain(), "");
}

TEST(Win32Console, EachPipedByteIsAKeyAndTheEndOfThePipeEndsTheWaits) {
  Pipe input;
  Pipe output;
  Win32Console console(input.read, output.write);
  EXPECT_TRUE(collect(console).empty());

  // A wait lasts until bytes come, however late.
  std::thread late([&input] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input.send("y\r\x1b[A");
  });
  EXPECT_EQ(awaitKeys(console, 5), (std::vector<Key>{"y", "\r", "\x1b", "[", "A"}));
  late.join();
  EXPECT_TRUE(collect(console).empty());

  // Bytes that came between two checks are the next keys.
  input.send("kl");
  EXPECT_EQ(awaitKeys(console, 2), (std::vector<Key>{"k", "l"}));

  input.send("z");
  input.closeWrite();
  EXPECT_EQ(awaitKeys(console, 2), std::vector<Key>{"z"});
  EXPECT_FALSE(console.awaitKeys());
  EXPECT_TRUE(collect(console).empty());
}

TEST(Win32Console, ABottomlessInputIsTakenAPieceAtATime) {
  Pipe input;
  Pipe output;
  Win32Console console(input.read, output.write);
  std::thread writer([&input] {
    // More than the pipe and the reader hold together: the writer blocks
    // until the checks below have taken some.
    for (int i = 0; i < 64; ++i) input.send(std::string(4096, 'x'));
  });
  std::size_t taken = 0;
  while (taken < 64 * 4096 && console.awaitKeys()) {
    const std::size_t got = collect(console).size();
    EXPECT_LE(got, 4096u);  // one check never takes more than this
    taken += got;
  }
  writer.join();
  EXPECT_EQ(taken, 64u * 4096u);
}

TEST(Win32Console, AFileOnStandardInputIsReadAsKeysToItsEnd) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("ggx-keys-" + std::to_string(GetCurrentProcessId()));
  std::ofstream(path, std::ios::binary) << "ab\n";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Pipe output;
  {
    Win32Console console(file, output.write);
    EXPECT_EQ(awaitKeys(console, 4), (std::vector<Key>{"a", "b", "\n"}));
    EXPECT_FALSE(console.awaitKeys());
    EXPECT_TRUE(collect(console).empty());
  }
  CloseHandle(file);
  std::filesystem::remove(path);
}

TEST(Win32Console, NoInputAtAllNeverWaits) {
  Pipe output;
  Win32Console console(nullptr, output.write);
  EXPECT_FALSE(console.awaitKeys());
  EXPECT_TRUE(collect(console).empty());
  EXPECT_FALSE(console.openWindow());  // no window opener given
}

}  // namespace
}  // namespace ggx
