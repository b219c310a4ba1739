// SPDX-License-Identifier: MIT
// Where the host keeps font files, and the font files themselves: the
// environment's list, the default places, and a file mapped for reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varendil {

/// What separates the paths of a path list: ':' on POSIX, ';' on Windows.
extern const char kPathListSeparator;

/// The value of the environment variable `name` in UTF-8 into `value`;
/// false, `value` untouched, when it is not set. Never fails.
bool environment_value(const char* name, std::string& value);

/// The font files tried when the environment names none, in order: on
/// POSIX Debian's paths, on Windows the `fonts` folder beside the program
/// and then the system's Fonts folder. Files that are not there are listed
/// all the same. Never fails.
std::vector<std::string> default_font_files();

/// A file mapped read-only into memory for the run.
struct MappedFile {
  const unsigned char* data = nullptr;
  size_t size = 0;
  void* handle = nullptr;  ///< the host's mapping (Windows), else null
};

/// Maps the regular file at `path` read-only into `file`. False, with
/// `error` the system's error number (EINVAL for an empty file or one that
/// is no regular file), when it cannot.
bool map_file(const std::string& path, MappedFile& file, int& error);

/// Releases a mapping that map_file made; `file` is empty afterwards.
void unmap_file(MappedFile& file);

/// Gives back the pages of `file` that reads have brought into the
/// process's memory, so that they no longer count as its own; the bytes
/// stay readable as they are (brought in again from the file when next
/// read). Never fails.
void release_file_pages(const MappedFile& file);

/// A regular file open for reads at given offsets, which several threads
/// may make at once: the look-ahead reads a large file in parts that way.
struct FileForParts {
  void* handle = nullptr;  ///< the host's handle (Windows), else null
  int fd = -1;             ///< the descriptor (POSIX), else -1
  uint64_t size = 0;       ///< its size when it was opened
};

/// Opens the regular file at `path` for read_file_part into `file`. False,
/// with `error` the system's error number (EINVAL for one that is no
/// regular file), when it cannot.
bool open_file_for_parts(const std::string& path, FileForParts& file, int& error);

/// Reads up to `size` bytes of `file` from byte `offset` on into `to`:
/// how many were read, fewer only at the file's end; 0 at the end and
/// after a failure. Never fails otherwise.
size_t read_file_part(const FileForParts& file, uint64_t offset, unsigned char* to, size_t size);

/// Closes a file that open_file_for_parts opened; `file` is empty
/// afterwards. Never fails.
void close_file_for_parts(FileForParts& file);

}  // namespace varendil
