#include "support/npm_packages.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ggx::testing {

namespace {

std::string textOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Held while one test looks at the folder or installs into it.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets go of the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace

bool npmPackages(const std::filesystem::path& folder, const std::string& install,
                 const std::filesystem::path& packageJson, std::string& why) {
  if (std::system("node --version >/dev/null 2>&1") != 0) {
    why = "node is not installed (Debian: nodejs)";
    return false;
  }
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const FolderLock lock(folder.string() + ".lock");
  // What was asked for, written only once npm has ended well: the mark of a
  // whole install.
  const std::string wanted = install.empty() ? textOf(packageJson) : install;
  const std::filesystem::path mark = folder / "installed-for";
  if (std::filesystem::exists(mark) && textOf(mark) == wanted) return true;
  std::filesystem::remove(mark, ignored);
  std::filesystem::remove_all(folder / "node_modules", ignored);
  if (install.empty()) {
    std::filesystem::copy_file(packageJson, folder / "package.json",
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
  const std::string command = "npm install --no-audit --no-fund --silent --prefix '" +
                              folder.string() + "' " + install + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    why = "npm could not fetch " + (install.empty() ? "the packages of " + packageJson.string()
                                                    : install);
    return false;
  }
  std::ofstream(mark, std::ios::binary) << wanted;
  return true;
}

}  // namespace ggx::testing
