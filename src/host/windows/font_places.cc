// SPDX-License-Identifier: MIT
#include "host/font_places.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/windows/wide_text.h"

namespace varendil {

const char kPathListSeparator = ';';

bool environment_value(const char* name, std::string& value) {
  const wchar_t* text = _wgetenv(wide_from_utf8(name).c_str());
  if (text == nullptr) return false;
  value = utf8_from_wide(text);
  return true;
}

namespace {

// The folder that holds the running program, with a backslash at its end;
// empty when the host cannot say.
std::string program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::string() : utf8_from_wide(path.data(), slash + 1);
}

// The system's Fonts folder (under the Windows folder), with a backslash
// at its end; empty when the host cannot say.
std::string system_fonts_folder() {
  wchar_t folder[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return utf8_from_wide(folder, n) + "\\Fonts\\";
}

}  // namespace

// The fonts that the package carries beside the program, then those that
// Windows itself brings: Consolas, and for CJK MS Gothic, SimSun and
// Malgun Gothic.
std::vector<std::string> default_font_files() {
  std::vector<std::string> files;
  const std::string own = program_folder();
  if (!own.empty()) {
    files.push_back(own + "fonts\\NotoSansMono-Regular.ttf");
    files.push_back(own + "fonts\\DroidSansFallbackFull.ttf");
  }
  const std::string system = system_fonts_folder();
  if (!system.empty()) {
    for (const char* name : {"consola.ttf", "msgothic.ttc", "simsun.ttc", "malgun.ttf"}) {
      files.push_back(system + name);
    }
  }
  return files;
}

namespace {

// Opens `path` for reading when it is a file on a disk, shared with `share`:
// its handle and size. Else false, with the error as errno would name it.
bool open_disk_file(const std::string& path, DWORD share, HANDLE& handle, uint64_t& size, int& error) {
  handle = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT
            : code == ERROR_ACCESS_DENIED                               ? EACCES
                                                                        : EIO;
    return false;
  }
  LARGE_INTEGER length;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length) || length.QuadPart < 0) {
    error = EINVAL;
    CloseHandle(handle);
    return false;
  }
  size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

}  // namespace

bool map_file(const std::string& path, MappedFile& file, int& error) {
  HANDLE handle;
  uint64_t size = 0;
  if (!open_disk_file(path, FILE_SHARE_READ | FILE_SHARE_DELETE, handle, size, error)) return false;
  if (size == 0 || size > SIZE_MAX) {
    error = EINVAL;
    CloseHandle(handle);
    return false;
  }
  HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(handle);
  if (mapping == nullptr) {
    error = EIO;
    return false;
  }
  void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (data == nullptr) {
    error = EIO;
    CloseHandle(mapping);
    return false;
  }
  file.data = static_cast<const unsigned char*>(data);
  file.size = static_cast<size_t>(size);
  file.handle = mapping;
  return true;
}

void unmap_file(MappedFile& file) {
  if (file.data != nullptr) UnmapViewOfFile(file.data);
  if (file.handle != nullptr) CloseHandle(file.handle);
  file = MappedFile{};
}

// Unlocking pages that are not locked takes them out of the working set
// (the call says so with ERROR_NOT_LOCKED); the view keeps them.
void release_file_pages(const MappedFile& file) {
  if (file.data != nullptr) VirtualUnlock(const_cast<unsigned char*>(file.data), file.size);
}

bool open_file_for_parts(const std::string& path, FileForParts& file, int& error) {
  HANDLE handle;
  uint64_t size = 0;
  if (!open_disk_file(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, handle, size, error)) {
    return false;
  }
  file.handle = handle;
  file.fd = -1;
  file.size = size;
  return true;
}

// A read that names its offset (in OVERLAPPED) leaves no position behind
// that another thread's read would depend on.
size_t read_file_part(const FileForParts& file, uint64_t offset, unsigned char* to, size_t size) {
  size_t done = 0;
  while (done < size) {
    OVERLAPPED at = {};
    const uint64_t from = offset + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.handle, to + done, want, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

void close_file_for_parts(FileForParts& file) {
  if (file.handle != nullptr) CloseHandle(file.handle);
  file = FileForParts{};
}

}  // namespace varendil
