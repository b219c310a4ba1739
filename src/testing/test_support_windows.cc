// SPDX-License-Identifier: MIT
// The host's part of the test helpers on Windows: temporary directories,
// files by their UTF-8 names, and runs of varendil.exe through
// CreateProcessW with the standard streams in files.
#include <windows.h>
#include <io.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/windows/wide_text.h"
#include "testing/test_support.h"

namespace varendil::testing {

namespace {

// The started processes by their id, for finish_varendil.
std::map<int, HANDLE>& started_processes() {
  // Created on first use and shared by all runs in the test process. Each handle stays open from
  // start_varendil until finish_varendil, which also keeps Windows from giving the same process id
  // to another process, so the id is a sound key meanwhile.
  static std::map<int, HANDLE> processes;
  return processes;
}

// Where temporary directories go: $VARENDIL_TEST_TMP (the build sets a
// drive-letter path there), else the user's temporary directory.
std::string temporary_base() {
  // A variable that is set but empty counts as unset.
  if (const char* base = getenv("VARENDIL_TEST_TMP"); base && *base) return base;
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, path);
  // The length leaves out the terminating null. The path Windows returns ends in a backslash,
  // which the loop below strips because TempDir adds its own separator.
  std::string base = utf8_from_wide(path, length);
  while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return base;
}

// One argument as the C runtime's command-line parser reads it back:
// quoted, with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& argument) {
  // The quotes are put on even when not needed, so an empty argument still arrives, as "".
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so they are held back until the next character
    // is known. In a\b the one backslash stays one; in a\"b it becomes three, two for itself and
    // one to escape the quote.
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

// Opens a file for a child's standard stream; writing creates it or empties an existing one,
// reading needs it to exist. The caller closes the handle.
HANDLE inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(wide_from_utf8(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// varendil.exe, beside the test program.
std::string varendil_exe() {
  wchar_t path[MAX_PATH + 1];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::filesystem::path beside = std::filesystem::path(std::wstring(path, length)).parent_path();
  std::wstring exe = (beside / L"varendil.exe").wstring();
  return utf8_from_wide(exe.data(), exe.size());
}

// A C runtime descriptor's handle, for a child's standard stream.
HANDLE duplicate_inheritable(int fd) {
  // The copy is inheritable whatever the original is, and belongs to the caller: closing it leaves
  // the test's own descriptor open.
  HANDLE copy = INVALID_HANDLE_VALUE;
  HANDLE process = GetCurrentProcess();
  DuplicateHandle(process, reinterpret_cast<HANDLE>(_get_osfhandle(fd)), process, &copy, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

TempDir::TempDir() {
  // The counter keeps names apart within one process, the process id between processes running at
  // once. A directory left by an earlier process with the same id only moves the loop on to the
  // next number.
  static unsigned counter = 0;
  const std::string base = temporary_base();
  for (;;) {
    path = base + "\\varendil-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
    if (CreateDirectoryW(wide_from_utf8(path).c_str(), nullptr)) return;
    if (GetLastError() != ERROR_ALREADY_EXISTS) abort();
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, so a file still held open
  // doesn't end the test from a destructor.
  std::filesystem::remove_all(std::filesystem::path(wide_from_utf8(path)), ignored);
}

std::string TempDir::operator/(const std::string& name) const { return path + "/" + name; }

void write_file(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the C runtime from turning LF into CR LF, so tests compare exact bytes.
  FILE* file = _wfopen(wide_from_utf8(path).c_str(), L"wb");
  ASSERT_NE(file, nullptr) << path;
  bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports errors that appear only when the buffer is flushed.
  ASSERT_TRUE(fclose(file) == 0 && written) << path;
}

std::string read_file(const std::string& path) {
  FILE* file = _wfopen(wide_from_utf8(path).c_str(), L"rb");
  if (!file) return "<missing>";
  std::string content;
  char block[65536];
  while (size_t n = fread(block, 1, sizeof block, file)) content.append(block, n);
  fclose(file);
  return content;
}

void make_directory(const std::string& path) {
  ASSERT_TRUE(CreateDirectoryW(wide_from_utf8(path).c_str(), nullptr)) << path;
}

bool file_exists(const std::string& path) {
  return GetFileAttributesW(wide_from_utf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Without a session of its own the program shares the test's console; with
// one it has no console at all, like a process started by a service.
Started start_varendil(const std::vector<std::string>& args, const RunOptions& options) {
  Started started;
  started.capture = std::make_unique<TempDir>();
  const TempDir& capture = *started.capture;
  write_file(capture / "in", options.input);
  HANDLE in = options.input_fd >= 0 ? duplicate_inheritable(options.input_fd)
                                    : inheritable(capture / "in", false);
  HANDLE out = inheritable(capture / "out", true);
  HANDLE err = inheritable(capture / "err", true);
  const std::wstring program = wide_from_utf8(varendil_exe());
  // The program's name goes first because the child's C runtime takes the first word of the
  // command line as argv[0].
  std::wstring command = quoted(program);
  for (const std::string& argument : args) command += L" " + quoted(wide_from_utf8(argument));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  const std::wstring directory = wide_from_utf8(options.directory);
  // CreateProcessW may write into the command line, hence the mutable buffer. Handle inheritance
  // must be TRUE for the three stream handles to reach the child.
  BOOL created = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                options.own_session ? DETACHED_PROCESS : 0, nullptr,
                                directory.empty() ? nullptr : directory.c_str(), &startup,
                                &process);
  // The child has its own inherited copies by now. Keeping these would hold the capture files
  // open, and a pipe given as input would not look closed to its writer after the child exits.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!created) {
    ADD_FAILURE() << "cannot start " << varendil_exe() << ": error " << GetLastError();
    return started;
  }
  CloseHandle(process.hThread);
  started.pid = static_cast<int>(process.dwProcessId);
  started_processes()[started.pid] = process.hProcess;
  return started;
}

RunResult finish_varendil(Started& started) {
  RunResult result;
  auto found = started_processes().find(started.pid);
  if (found != started_processes().end()) {
    HANDLE process = found->second;
    // Taken out of the map before the wait, since the handle is closed below and the id may then
    // be reused.
    started_processes().erase(found);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // The whole 32-bit code is kept, so a process ended by an access violation, 0xC0000005, gives
    // -1073741819.
    result.status = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS memory = {};
    if (GetProcessMemoryInfo(process, &memory, sizeof memory)) {
      result.max_rss_kb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    }
    CloseHandle(process);
  }
  // Read only after the wait, when the output is complete, and before the reset below deletes the
  // directory. The capture must still be set, so a Started is finished once.
  result.out = read_file(*started.capture / "out");
  result.err = read_file(*started.capture / "err");
  started.capture.reset();
  return result;
}

RunResult spawn_varendil(const std::vector<std::string>& args, const RunOptions& options) {
  Started started = start_varendil(args, options);
  return finish_varendil(started);
}

}  // namespace varendil::testing
