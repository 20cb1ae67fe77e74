#include "board_config_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/settings.h"
#include "imports/sequence_info.h"
#include "platform/files.h"

namespace ggx::board {
namespace {

// What the signal handler needs to put the folder back as the board found
// it: plain data in fixed places, each part counted once its flag is set.
constexpr std::size_t kMostName = 4096;
constexpr std::size_t kMostText = kMostName + 64;  // the port's path and five short lines
struct SignalRecord {
  std::array<char, kMostName> path{};
  std::array<char, kMostName> backup{};
  std::array<char, kMostName> partial{};
  std::array<char, kMostText> text{};
  std::size_t textSize = 0;
  volatile sig_atomic_t fileArmed = 0;  // path holds our text once renamed into place
  volatile sig_atomic_t backupArmed = 0;
  volatile sig_atomic_t partialArmed = 0;
};
SignalRecord record;
std::array<char, kMostText + 1> seen{};

bool copyName(std::array<char, kMostName>& to, const std::string& name) {
  if (name.size() >= to.size()) return false;
  std::memcpy(to.data(), name.c_str(), name.size() + 1);
  return true;
}

void setFlag(volatile sig_atomic_t& flag, sig_atomic_t value) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  flag = value;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Whether `path` holds exactly our text. Async-signal-safe.
bool stillOurs() {
  const int fd = ::open(record.path.data(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t got = 0;
  while (got < seen.size()) {
    const ssize_t part = ::read(fd, seen.data() + got, seen.size() - got);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) break;
    got += static_cast<std::size_t>(part);
  }
  ::close(fd);
  return got == record.textSize && std::memcmp(seen.data(), record.text.data(), got) == 0;
}

}  // namespace

void restoreBoardConfigOnSignal() {
  if (record.partialArmed != 0) ::unlink(record.partial.data());
  if (record.fileArmed != 0 && stillOurs()) ::unlink(record.path.data());
  if (record.backupArmed != 0 && ::access(record.path.data(), F_OK) != 0 && errno == ENOENT) {
    ::rename(record.backup.data(), record.path.data());
  }
}

std::string BoardConfigFile::write(const std::string& dir, const std::string& slavePath,
                                   const BoardOptions& options) {
  ggx::Settings settings;
  settings.portName = slavePath + ":";
  settings.panelCount = options.panels;
  settings.fDelay = options.fDelay.value_or(ggx::seq::suggestedFDelay(options.panels));
  settings.hDelay = options.hDelay;
  settings.vDelay = options.vDelay;
  settings.rDelay = options.rDelay;
  const std::string path = dir + "/" + ggx::kSettingsFileName;
  const std::string backup = path + ".bak";
  const std::string partial = path + ".part";
  text_ = ggx::settingsFileText(settings);
  if (!copyName(record.path, path) || !copyName(record.backup, backup) ||
      !copyName(record.partial, partial) || text_.size() > record.text.size()) {
    return "cannot write " + path + ": the folder's name is too long";
  }
  std::memcpy(record.text.data(), text_.data(), text_.size());
  record.textSize = text_.size();

  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    if (!options.force) {
      return path +
             " is there already; the board does not replace it. Use another folder, "
             "or --force to replace it (it is kept as " +
             ggx::kSettingsFileName + ".bak and put back when the board ends)";
    }
    if (std::filesystem::exists(backup, error)) {
      return backup +
             " is there already (left by an earlier board?): move it away, "
             "it may hold the settings for the real panels";
    }
    if (std::rename(path.c_str(), backup.c_str()) != 0) {
      return "cannot keep " + path + " as " + backup + ": " + std::strerror(errno);
    }
    backup_ = backup;
    setFlag(record.backupArmed, 1);
  }
  path_ = path;
  return writeWhole(partial);
}

std::string BoardConfigFile::writeWhole(const std::string& partial) {
  // Written under another name first, so whoever waits for the file never
  // reads half of it. The folder may be shared (/tmp/...): the part file is
  // made new, so a link or file someone left under its name is never followed.
  std::FILE* file = ggx::createNewFile(partial);
  if (file == nullptr) {
    const int reason = errno;
    return "cannot write " + partial + ": " + std::strerror(reason) +
           (reason == EEXIST ? " (remove it, or use a folder of your own)" : "");
  }
  setFlag(record.partialArmed, 1);
  const bool written =
      std::fwrite(text_.data(), 1, text_.size(), file) == text_.size() && std::fflush(file) == 0;
  const int reason = errno;
  if (std::fclose(file) != 0 || !written) {
    const int why = written ? errno : reason;
    ggx::removeFile(partial);
    setFlag(record.partialArmed, 0);
    return "cannot write " + partial + ": " + std::strerror(why);
  }
  // Armed before the rename: a signal in between finds the file ours or not there.
  setFlag(record.fileArmed, 1);
  if (std::rename(partial.c_str(), path_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    ggx::removeFile(partial);
    setFlag(record.partialArmed, 0);
    setFlag(record.fileArmed, 0);
    return "cannot rename " + partial + ": " + why;
  }
  setFlag(record.partialArmed, 0);
  written_ = true;
  return {};
}

void BoardConfigFile::restore() {
  if (written_) {
    std::ifstream file(path_, std::ios::binary);
    std::stringstream now;
    now << file.rdbuf();
    if (file && now.str() == text_) std::remove(path_.c_str());
    written_ = false;
  }
  if (!backup_.empty()) {
    std::error_code error;
    if (!std::filesystem::exists(path_, error)) {
      std::rename(backup_.c_str(), path_.c_str());
    } else {
      std::fprintf(stderr, "ggx-board: %s was changed while the board ran; the old one is %s\n",
                   path_.c_str(), backup_.c_str());
    }
    backup_.clear();
  }
  // Disarmed last: a signal meanwhile finds the work done or does it again.
  setFlag(record.fileArmed, 0);
  setFlag(record.backupArmed, 0);
}

}  // namespace ggx::board
