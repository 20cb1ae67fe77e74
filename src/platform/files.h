// Local files where the standard library cannot say enough: which file a name
// or an open stream is, removing a file but never a folder, creating a file
// that can only be new, and cutting a file short. Names are taken relative to
// the current folder, as the program gives them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace ggx {

/// Which file on which volume. Two names or streams are one file when their
/// identities are both known and equal (hard links included).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool known = false;
};

/// True when both identities are known and name the same file.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.file == b.file;
}

/// What a name stands for, a symbolic link not followed: nothing, a regular
/// file, or anything else (a folder, a link, a device, a name that cannot be
/// looked at).
enum class EntryKind { Missing, File, Other };

struct FileEntry {
  EntryKind kind = EntryKind::Missing;
  FileIdentity identity;  ///< known for a File
};

/// Looks a name up without following a symbolic link.
FileEntry lookUpFile(const std::string& name);

/// Looks a name up as opening it would, symbolic links followed: a link to
/// nothing is Missing.
FileEntry followFile(const std::string& name);

/// The identity of an open stream's file; not known when it cannot be found.
FileIdentity identityOf(std::FILE* file);

/// What an open stream is: a File (with its identity) when it is a regular
/// file, else Other (a pipe, a terminal, a device).
FileEntry entryOf(std::FILE* file);

/// Removes a file; never a folder. False when nothing was removed.
bool removeFile(const std::string& name);

/// Creates `name` as a new, empty regular file open for writing bytes,
/// unbuffered: what is written goes to the file at once. Fails (nothing)
/// when anything of that name exists, a symbolic link included, which is
/// never followed; errno then says why.
std::FILE* createNewFile(const std::string& name);

/// The size in bytes of an open stream's file, as the system has it.
std::optional<std::uint64_t> fileSize(std::FILE* file);

/// Cuts an open stream's file to `size` bytes. False when that fails.
bool truncateFile(std::FILE* file, std::uint64_t size);

}  // namespace ggx
