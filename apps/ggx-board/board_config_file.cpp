#include "board_config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/settings.h"
#include "imports/sequence_info.h"

namespace ggx::board {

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
  }
  path_ = path;
  text_ = ggx::settingsFileText(settings);
  // Written under another name first, so whoever waits for the file never
  // reads half of it.
  const std::string partial = path + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return "cannot write " + partial + ": " + std::strerror(errno);
  const bool written =
      std::fwrite(text_.data(), 1, text_.size(), file) == text_.size() && std::fflush(file) == 0;
  const int reason = errno;
  if (std::fclose(file) != 0 || !written) {
    std::remove(partial.c_str());
    return "cannot write " + partial + ": " + std::strerror(written ? errno : reason);
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(partial.c_str());
    return "cannot rename " + partial + ": " + why;
  }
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
}

}  // namespace ggx::board
