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

}  // namespace varendil
