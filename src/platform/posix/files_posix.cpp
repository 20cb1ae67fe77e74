/*
 * Looks files up through the stat calls, and makes, replaces or removes them, handing out C
 * streams over POSIX descriptors. To write a file whole, a caller can take the real path and
 * permissions from lookUpOutput, fill a file made by createFileBeside and put it in place with
 * replaceFile; the shared folder keeps that rename within one file system. Where a call fails,
 * errno often carries the reason, so some steps keep it across their own tidying up.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/files.h"

namespace ggx {
namespace {

// Inode numbers repeat from one file system to another, so the device goes with them.
FileIdentity identityFrom(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
}

}  // namespace

FileEntry lookUpFile(const std::string& name) {
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0) {
    // Only ENOENT means nothing is there; a name in a folder that may not be searched, for one,
    // gives Other.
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
  // Unlike entryOf, this gives an identity for a pipe or a device too.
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
  // Bytes still in the stream's buffer are not counted.
  if (fstat(fileno(file), &info) != 0 || info.st_size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool truncateFile(std::FILE* file, std::uint64_t size) {
  return ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

OutputPlace lookUpOutput(const std::string& name) {
  struct stat entry {};
  if (lstat(name.c_str(), &entry) != 0) {
    return {errno == ENOENT ? OutputKind::Missing : OutputKind::Unknown, {}};
  }
  std::string file = name;
  if (S_ISLNK(entry.st_mode)) {
    // Followed: what the link points to is what the user means to write.
    if (stat(name.c_str(), &entry) != 0) return {OutputKind::BrokenLink, {}};
    if (S_ISREG(entry.st_mode)) {
      char resolved[PATH_MAX];
      // A rename onto the link would replace the link itself, so the path of the file behind it is
      // handed out.
      if (realpath(name.c_str(), resolved) == nullptr) return {OutputKind::Unknown, {}};
      file = resolved;
    }
  }
  if (S_ISREG(entry.st_mode)) {
    // Drops the file type and the set-id and sticky bits: 0100644 gives 0644.
    return {OutputKind::File, file, static_cast<unsigned>(entry.st_mode & 0777)};
  }
  if (S_ISDIR(entry.st_mode)) return {OutputKind::Folder, {}, 0};
  return {OutputKind::Stream, {}, 0};
}

std::FILE* createFileBeside(const std::string& target, const std::string& stem,
                            std::optional<unsigned> keptPermissions, std::string& name) {
  // Target "out/a.png" with stem "tmp" makes the pattern "out/tmpXXXXXX"; a target with no slash
  // puts the file in the current folder. mkstemp writes the tail it chose into pattern, which from
  // then on is the real name.
  const std::size_t slash = target.find_last_of('/');
  std::string pattern =
      (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + stem + "XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  // mkstemp makes the file private.
  mode_t mode = 0;
  if (keptPermissions) {
    mode = static_cast<mode_t>(*keptPermissions);
  } else {
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // fchmod ignores the umask, so kept permissions arrive unchanged.
  fchmod(fd, mode);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    // close and unlink may change errno, so the reason is kept across them.
    const int reason = errno;
    close(fd);
    unlink(pattern.c_str());
    errno = reason;
    return nullptr;
  }
  name = pattern;
  return file;
}

std::FILE* openForWriting(const std::string& name) {
  // There is no O_CREAT, so a name that has gone fails. O_NOCTTY keeps a terminal opened here from
  // becoming the controlling one.
  const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int reason = errno;
    close(fd);
    errno = reason;
  }
  return file;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void useBinaryStandardStreams() {}  // POSIX streams carry bytes as they are

std::unique_ptr<TemporaryFile> TemporaryFile::create() {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  if (failed) {
    errno = failed.value();
    return nullptr;
  }
  std::string path = (folder / "ggx-seq.XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  // The reading side is opened before the name goes, the writing side is the
  // descriptor itself; neither holds anything of the other's.
  std::unique_ptr<TemporaryFile> temporary(new TemporaryFile);
  // Opened by name, so this must come before unlink; after that the file lives on through its open
  // descriptors.
  temporary->reader_.open(path, std::ios::binary);
  const int reason = errno;
  unlink(path.c_str());  // nothing is left behind, however the program ends
  temporary->writer_ = fdopen(fd, "wb");
  // fdopen takes over the descriptor only when it succeeds.
  if (temporary->writer_ == nullptr) close(fd);
  if (!temporary->reader_.is_open() || temporary->writer_ == nullptr) {
    errno = reason != 0 ? reason : EIO;
    return nullptr;
  }
  return temporary;
}

// reader_ closes itself afterwards; with both closed the system frees the space.
TemporaryFile::~TemporaryFile() {
  if (writer_ != nullptr) std::fclose(writer_);
}

}  // namespace ggx
