#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace ggx {
namespace {

FileIdentity identityFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

}  // namespace

FileEntry lookUpFile(const std::string& name) {
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0) {
    return {errno == ENOENT ? EntryKind::Missing : EntryKind::Other, {}};
  }
  if (!S_ISREG(info.st_mode)) return {EntryKind::Other, {}};
  return {EntryKind::File, identityFrom(info)};
}

FileEntry followFile(const std::string& name) {
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) {
    return {errno == ENOENT ? EntryKind::Missing : EntryKind::Other, {}};
  }
  if (!S_ISREG(info.st_mode)) return {EntryKind::Other, {}};
  return {EntryKind::File, identityFrom(info)};
}

FileEntry entryOf(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return {EntryKind::Other, {}};
  return {EntryKind::File, identityFrom(info)};
}

FileIdentity identityOf(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return {};
  return identityFrom(info);
}

bool removeFile(const std::string& name) {
  // unlink, unlike remove, never takes an (empty) folder away.
  return unlink(name.c_str()) == 0;
}

std::FILE* createNewFile(const std::string& name) {
  // O_EXCL: only a file this call creates, never one that exists or one that
  // a symbolic link planted under the name points to.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  if (file) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

std::optional<std::uint64_t> fileSize(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool truncateFile(std::FILE* file, std::uint64_t size) {
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

}  // namespace ggx
