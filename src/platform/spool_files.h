#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenvira::platform {

// The file calls of an on-disk spool: private folders, files written whole and renamed into
// place, listings, and lock files that the system releases when the holding process ends. No
// call follows a symbolic link (or, on Windows, a reparse point) at the last component; folders
// are created readable by the current user only. Failures throw std::system_error unless a call
// says otherwise.

// Creates each missing folder of `relative` below `root` (which must exist), owner-only. A
// component that exists but is no folder of ours (a link, a file, another user's folder) is
// refused.
std::filesystem::path CreatePrivateFolderBelow(const std::filesystem::path& root,
                                               const std::filesystem::path& relative);

// True when `folder` is an existing folder (not a link). Creates nothing.
bool IsFolder(const std::filesystem::path& folder);

// Writes `bytes` to the new owner-only file `temp` (which must not exist) and flushes it to the
// disk. On failure the file is removed.
void WriteNewFileFlushed(const std::filesystem::path& temp, std::string_view bytes);

// Renames `from` over `to` (replacing it) in one step.
void RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the renames and removals in `folder` reach the disk.
void FlushFolder(const std::filesystem::path& folder);

// Removes a file; false when it was not there.
bool RemoveFile(const std::filesystem::path& path);

// The whole content of a regular file; none when it is missing (or is a link).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// A bounded read of a regular file: its size is looked at before anything is read, so a file
// past `maxBytes` costs no memory. Faults the file itself causes (no access, a read error of the
// disk) are reported, not thrown; others (out of handles, a file held by another program) throw.
struct BoundedRead {
  enum class Outcome { Read, Missing, NotPlain, TooLarge, Unreadable };
  Outcome Result = Outcome::Missing;
  std::string Bytes;       // Read: the whole content
  std::uint64_t Size = 0;  // Read, TooLarge: the size the system gave
  std::string Fault;       // Unreadable: what the system said
};
BoundedRead ReadFileUpTo(const std::filesystem::path& path, std::uint64_t maxBytes);

// A value that changes whenever an entry of `folder` is added, removed or renamed (its last
// modification time, in the system's units); none when the folder is missing. Two changes within
// the file system's clock tick may give one value: use it beside a count of one's own changes.
std::optional<std::int64_t> FolderChangeStamp(const std::filesystem::path& folder);

struct FolderEntry {
  std::string Name;
  bool RegularFile = false;
};
// The entries of `folder` other than "." and ".."; empty when the folder is missing.
std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder);

// An exclusive lock on a lock file, held until destroyed or until the process ends, whichever
// comes first. Other processes and other holders in this process are kept out.
class FileLock {
 public:
  virtual ~FileLock() = default;
  // A few bytes kept in the lock file itself, for holders only: up to `maxBytes` from its start,
  // and a replacement written in place (not flushed: a hint that a crash may lose).
  virtual std::string ReadContent(std::size_t maxBytes) = 0;
  virtual void WriteContent(std::string_view bytes) = 0;
};
// Opens (creating, owner-only) and locks `path`. Without `wait`: none when another holder has it.
std::unique_ptr<FileLock> LockFile(const std::filesystem::path& path, bool wait);

// This process's id, for unique names.
std::uint32_t ProcessId();

}  // namespace quenvira::platform
