#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/files.h"

namespace ggx {
namespace {

/// errno for the last error of a failed CreateFileA, so that a caller can
/// say why in the same words as on POSIX.
int errnoOfLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

FileIdentity identityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

/// A FILE* over a handle that CreateFileA opened, for writing bytes;
/// nothing (the handle closed) when that fails.
std::FILE* streamOfHandle(HANDLE handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}

/// `base` with a tail no other file of its folder has, made by CreateFileA
/// with CREATE_NEW so that no other program's file is ever taken over.
HANDLE createUniqueFile(const std::string& base, DWORD share, DWORD attributes,
                        std::string& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) ^
                       (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = base;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      candidate += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
    }
    const HANDLE handle = CreateFileA(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, share,
                                      nullptr, CREATE_NEW, attributes, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      name = candidate;
      return handle;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = errnoOfLastError();
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FileEntry lookUpFile(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return {missing ? EntryKind::Missing : EntryKind::Other, {}};
  }
  // A folder, a symbolic link or junction (a reparse point), a device.
  if (attributes &
      (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
    return {EntryKind::Other, {}};
  }
  // Opened for its attributes only, shared every way, so a file that is open
  // elsewhere (the sequence being played) can still be looked at.
  const HANDLE handle = CreateFileA(
      name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity identity = identityOfHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return {EntryKind::File, identity};
}

FileEntry followFile(const std::string& name) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed to what it names.
  const HANDLE handle = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return {missing ? EntryKind::Missing : EntryKind::Other, {}};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(handle, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  const FileIdentity identity = identityOfHandle(handle);
  CloseHandle(handle);
  if (!regular) return {EntryKind::Other, {}};
  return {EntryKind::File, identity};
}

FileEntry entryOf(std::FILE* file) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {EntryKind::Other, {}};
  }
  return {EntryKind::File, identityOfHandle(handle)};
}

FileIdentity identityOf(std::FILE* file) {
  return identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

bool removeFile(const std::string& name) {
  return DeleteFileA(name.c_str()) != 0;  // never a folder
}

std::FILE* createNewFile(const std::string& name) {
  // CREATE_NEW: only a file this call creates, never one that exists.
  const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errnoOfLastError();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  if (file) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

std::optional<std::uint64_t> fileSize(std::FILE* file) {
  const __int64 size = _filelengthi64(_fileno(file));
  if (size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

bool truncateFile(std::FILE* file, std::uint64_t size) {
  return _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
}

OutputPlace lookUpOutput(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return {OutputKind::Missing, {}};
    }
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return {OutputKind::Folder, {}};
  }
  // Opened for its attributes alone, a link followed: a device (NUL, COM3),
  // which may or may not give attributes, is no disk file.
  const HANDLE handle = CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return {OutputKind::BrokenLink, {}};
    }
    errno = errnoOfLastError();
    return {OutputKind::Unknown, {}};
  }
  const DWORD type = GetFileType(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  char resolved[MAX_PATH * 4];
  DWORD length = 0;
  if (type == FILE_TYPE_DISK && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    length = GetFinalPathNameByHandleA(handle, resolved, sizeof resolved, 0);
  }
  CloseHandle(handle);
  if (type != FILE_TYPE_DISK) return {OutputKind::Stream, {}};
  if (attributes == INVALID_FILE_ATTRIBUTES) {  // a disk file that gives no attributes
    errno = EACCES;
    return {OutputKind::Unknown, {}};
  }
  if (folder) return {OutputKind::Folder, {}};
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return {OutputKind::File, name};
  // A symbolic link: the file it points to is the one replaced.
  if (length == 0 || length >= sizeof resolved) {
    errno = EIO;
    return {OutputKind::Unknown, {}};
  }
  std::string file(resolved, length);
  if (file.rfind("\\\\?\\", 0) == 0) file.erase(0, 4);
  return {OutputKind::File, file};
}

std::FILE* createFileBeside(const std::string& target, const std::string& stem,
                            std::optional<unsigned> /*keptPermissions: POSIX's*/,
                            std::string& name) {
  const std::size_t slash = target.find_last_of("\\/");
  const std::string base =
      (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + stem;
  // Shared for removal: a Ctrl-C can take the name away while it is written.
  std::string made;
  const HANDLE handle =
      createUniqueFile(base, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL, made);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  std::FILE* file = streamOfHandle(handle, _O_WRONLY, "wb");
  if (file == nullptr) {
    DeleteFileA(made.c_str());
    errno = EIO;
    return nullptr;
  }
  name = made;
  return file;
}

std::FILE* openForWriting(const std::string& name) {
  const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errnoOfLastError();
    return nullptr;
  }
  std::FILE* file = streamOfHandle(handle, _O_WRONLY, "wb");
  if (file == nullptr) errno = EIO;
  return file;
}

bool replaceFile(const std::string& from, const std::string& to) {
  // rename() on Windows refuses a target that exists.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  errno = errnoOfLastError();
  return false;
}

void useBinaryStandardStreams() {
  // Text mode would read every \r\n as \n and write every \n as \r\n: a
  // sequence's bytes would change on their way.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::unique_ptr<TemporaryFile> TemporaryFile::create() {
  char folder[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length > MAX_PATH) {
    errno = ENOENT;
    return nullptr;
  }
  std::string name;
  // Shared for reading, so that the reading side opens beside the writing one.
  const HANDLE handle = createUniqueFile(std::string(folder, length) + "ggx-seq.",
                                         FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         FILE_ATTRIBUTE_TEMPORARY, name);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  std::unique_ptr<TemporaryFile> temporary(new TemporaryFile);
  temporary->name_ = name;  // the destructor removes it, however this ends
  temporary->writer_ = streamOfHandle(handle, _O_WRONLY, "wb");
  temporary->reader_.open(name, std::ios::binary);
  if (temporary->writer_ == nullptr || !temporary->reader_.is_open()) {
    errno = EACCES;
    return nullptr;
  }
  return temporary;
}

TemporaryFile::~TemporaryFile() {
  if (writer_ != nullptr) std::fclose(writer_);
  reader_.close();
  if (!name_.empty()) DeleteFileA(name_.c_str());
}

}  // namespace ggx
