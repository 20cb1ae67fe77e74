// Local files where the standard library cannot say enough: which file a name
// or an open stream is, removing a file but never a folder, creating a file
// that can only be new, replacing a file whole, temporary files, and cutting
// a file short. Names are taken relative to the current folder, as the
// program gives them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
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

/// What a name a program writes to stands for, a symbolic link followed.
enum class OutputKind {
  Missing,     ///< nothing: a new file is made
  File,        ///< a regular file, replaced whole
  Folder,      ///< a folder: cannot be written
  Stream,      ///< a FIFO, a device: written as it is, never replaced
  BrokenLink,  ///< a symbolic link to nothing
  Unknown,     ///< cannot be looked at; errno says why
};

struct OutputPlace {
  OutputKind kind = OutputKind::Missing;
  std::string file;          ///< for a File: the file to replace (what a link points to)
  unsigned permissions = 0;  ///< for a File: its permission bits (POSIX; 0 on Windows)
};

/// Looks up where output written to `name` goes.
OutputPlace lookUpOutput(const std::string& name);

/// Creates a new file in the folder of `target`, named `stem` with a unique
/// tail, open for writing bytes, with the permissions `keptPermissions` (a
/// file it is to replace had them) or those a new file gets; `name` is set to
/// its name. Nothing, with errno set, when it cannot be made.
std::FILE* createFileBeside(const std::string& target, const std::string& stem,
                            std::optional<unsigned> keptPermissions, std::string& name);

/// Opens an existing stream (a FIFO, a device) for writing bytes.
std::FILE* openForWriting(const std::string& name);

/// Puts the file `from` in the place of `to` in one step; `to` may exist.
/// False, with errno set, when that fails.
bool replaceFile(const std::string& from, const std::string& to);

/// Standard input and output carry bytes as they are, never lines turned
/// into another system's line ends.
void useBinaryStandardStreams();

/// A file of the system's temporary folder, written through one stream and
/// read from its start through another, that leaves nothing behind: on POSIX
/// its name is removed at once, on Windows, which keeps the name of an open
/// file, as it is closed.
class TemporaryFile {
 public:
  /// Nothing, with errno set, when no file can be made.
  static std::unique_ptr<TemporaryFile> create();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  /// Where the bytes are written (flush before reading them).
  std::FILE* writer() { return writer_; }
  /// The bytes written, from the first.
  std::ifstream& reader() { return reader_; }

 private:
  TemporaryFile() = default;
  std::FILE* writer_ = nullptr;
  std::ifstream reader_;
  std::string name_;  ///< removed as the file closes; empty when it is gone already
};

}  // namespace ggx
