#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Files and directories on disk. Paths may use "\\" or "/" as the separator; "/" is used on disk.
// The game's data was authored on a file system that ignores case, so wherever a path component
// does not exist under its exact name, an entry of the same directory whose name differs only in
// ASCII case stands in for it (the exact name always wins; among several others, the one that sorts
// first). Failing calls leave the reason in getLastError.
namespace platform::os {

constexpr int kInvalidFile = -1;

enum class FileOpen {
    // Reading an existing file.
    Read,
    // Reading and writing an existing file, emptied.
    ReadWriteTruncateExisting,
    // Reading and writing a file that is created when missing and never emptied.
    ReadWriteAlways,
    // Reading and writing a file that is created when missing and emptied when present.
    ReadWriteCreateTruncate,
};

enum class SeekFrom { Begin, Current, End };

// The system's error number of the calling thread's last failed call.
int getLastError();

// The path with "/" separators and the components found under another case replaced by their
// names on disk. Components that do not exist (and everything after the first of them) stay as
// given, so the result also serves for creating a file or directory.
std::string resolvePath(const char* path);

// A descriptor, or kInvalidFile. A directory is refused, as are names that do not exist in read and
// truncate modes.
int openFile(const char* path, FileOpen how);
void closeFile(int file);
// Bytes read at offset (0 at the end of the file), or -1. Interrupted calls are resumed.
int64_t readFileAt(int file, void* buffer, size_t size, uint64_t offset);
// Bytes read at the file's current position, moving it (0 at the end), or -1; for streams that
// have no offsets (a pipe, a terminal). Interrupted calls are resumed.
int64_t readFile(int file, void* buffer, size_t size);
// Bytes written at the file's current position, or -1.
int64_t writeFile(int file, const void* buffer, size_t size);
// The new position, or -1 (the position then stays).
int64_t seekFile(int file, int64_t offset, SeekFrom from);
// -1 on failure.
int64_t getFileSize(int file);

// Last-write time of a file or directory, in UTC.
struct FileTime {
    int year;
    int month; // 1-12
    int day;   // 1-31
    int hour;
    int minute;
    int second;
    int millisecond;
};
bool getFileModificationTime(const char* path, FileTime& out);

// Flushes the file's contents and size to the disk.
bool syncFile(int file);
// Flushes a directory's entries (names made, renamed or removed in it) to the disk.
bool syncDirectory(const char* path);

// Replacing a file so that, even across a crash or a full disk, its name holds either the old
// content whole or the new content whole. The new content goes to a temporary file in the same
// folder, which is flushed, renamed over the target and followed by a flush of the folder. On any
// failure before the rename the temporary is removed and the target is left as it was; a failure
// of the folder's flush is reported although the new content is in place.
//
// Finishes a replacement whose new content the caller has written and closed in temporary.
bool commitReplacement(const char* temporary, const char* target);
// Writes the bytes to "<target>.tmp" and commits them over target, readable and writable by the
// owner only. A directory or a link standing at the temporary's name is refused and left alone.
bool replaceFile(const char* target, const void* data, size_t size);
// Removes "<target>.tmp" left by a replacement that never finished (the process was killed while
// it wrote); only a regular file is removed, a directory or a link at that name is left alone.
// True when one was removed. For the owner of target at start, before its first replacement.
bool removeStaleTemporary(const char* target);

// Deletes a file (not a directory).
bool deleteFile(const char* path);

// Who may reach a regular file: Missing also stands for anything that is not a regular file.
enum class FileAccess { Missing, OwnerOnly, Shared };
// Shared when its group or others have any permission on it.
FileAccess getFileAccess(const char* path);
// Moves a file or directory; refused when the destination exists.
bool renameFile(const char* from, const char* to);
// False when the directory exists already or cannot be made.
bool createDirectory(const char* path);
// Removes an empty directory; a symbolic link is refused, not followed.
bool removeDirectory(const char* path);

struct DirectoryEntry {
    std::string name;
    bool isDirectory;
    // Symbolic links are reported as such and never as directories, whatever they point to.
    bool isSymbolicLink;
};

// An open directory read entry by entry ("." and ".." included). Work below it goes through the
// open handle, so that a directory swapped for a link while it is walked is not followed.
class DirectoryReader {
public:
    DirectoryReader() = default;
    ~DirectoryReader();
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    // With followLinks false, a path whose last component is a symbolic link is refused.
    bool open(const char* path, bool followLinks);
    // A subdirectory of an open directory; symbolic links are refused.
    bool openChild(const DirectoryReader& parent, const char* name);
    bool isOpen() const { return m_directory != nullptr; }
    // False at the end of the listing.
    bool next(DirectoryEntry& entry);
    // Whether the entry, followed if it is a symbolic link, is a directory.
    bool pointsToDirectory(const char* name) const;
    // Entries of this directory, by name.
    bool deleteFile(const char* name);
    bool removeDirectory(const char* name);
    void close();

private:
    bool adopt(int descriptor);

    // The C library's directory stream, kept opaque here.
    void* m_directory = nullptr;
};

} // namespace platform::os
