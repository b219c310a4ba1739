// SPDX-License-Identifier: MIT
#include "host/windows/wide_text.h"

#include <windows.h>

#include <cwchar>

namespace varendil {

// Both directions ask the host for the length first, then convert into a
// string of exactly that size.
std::wstring wide_from_utf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
  return wide;
}

std::string utf8_from_wide(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int units = static_cast<int>(length);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::string utf8_from_wide(const wchar_t* text) { return utf8_from_wide(text, wcslen(text)); }

// The long form only where it is needed: it takes no relative path, no
// "." or "..", no "/" and no device name such as LPT1, which GetFullPathNameW
// resolves first. A path of a folder and a name of 12 characters must fit
// in MAX_PATH for the short form (the host's limit for folders).
std::wstring host_path(const std::string& path) {
  std::wstring wide = wide_from_utf8(path);
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace varendil
