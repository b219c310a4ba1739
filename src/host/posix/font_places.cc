// SPDX-License-Identifier: MIT
#include "host/font_places.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace varendil {

const char kPathListSeparator = ':';

bool environment_value(const char* name, std::string& value) {
  const char* text = getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

// Debian's places for the fonts that its packages install: the monospace
// fonts first (Courier's own advance, then DejaVu's), then the CJK fonts,
// and GNU Unifont, which covers the whole Basic Multilingual Plane, last.
std::vector<std::string> default_font_files() {
  return {
      "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
      "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
      "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
      "/usr/share/fonts/opentype/unifont/unifont.otf",
  };
}

namespace {

// Opens `path` for reading when it is a regular file: its descriptor and
// size. Else false, with the system's error (EISDIR for a folder, EINVAL
// for any other kind of file).
bool open_regular_file(const std::string& path, int& fd, uint64_t& size, int& error) {
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = errno;
    close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return false;
  }
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

}  // namespace

bool map_file(const std::string& path, MappedFile& file, int& error) {
  int fd = -1;
  uint64_t size = 0;
  if (!open_regular_file(path, fd, size, error)) return false;
  if (size == 0 || size > SIZE_MAX) {
    error = EINVAL;
    close(fd);
    return false;
  }
  void* data = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  error = errno;
  close(fd);
  if (data == MAP_FAILED) return false;
  file.data = static_cast<const unsigned char*>(data);
  file.size = static_cast<size_t>(size);
  file.handle = nullptr;
  return true;
}

void unmap_file(MappedFile& file) {
  if (file.data != nullptr) munmap(const_cast<unsigned char*>(file.data), file.size);
  file = MappedFile{};
}

// The mapping is private and never written: its pages are the file's,
// and dropping them loses nothing.
void release_file_pages(const MappedFile& file) {
  if (file.data != nullptr) madvise(const_cast<unsigned char*>(file.data), file.size, MADV_DONTNEED);
}

bool open_file_for_parts(const std::string& path, FileForParts& file, int& error) {
  int fd = -1;
  uint64_t size = 0;
  if (!open_regular_file(path, fd, size, error)) return false;
  file.fd = fd;
  file.handle = nullptr;
  file.size = size;
  return true;
}

// pread leaves the descriptor's offset alone, so that threads share it.
size_t read_file_part(const FileForParts& file, uint64_t offset, unsigned char* to, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(file.fd, to + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void close_file_for_parts(FileForParts& file) {
  if (file.fd >= 0) close(file.fd);
  file = FileForParts{};
}

}  // namespace varendil
