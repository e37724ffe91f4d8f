/*
 * Implements the UTF-8 argument and output calls. On Windows the arguments come from the UTF-16
 * command line, and text goes to a console as UTF-16 or to a redirected stream as UTF-8 bytes.
 * Elsewhere argv and the standard streams pass through unchanged.
 */
#include "app/ProgramOutput.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace adccal {

#ifdef _WIN32
namespace {

std::string Utf8Of(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminating zero, so 1 means an empty string and 0 a failed conversion;
  // both return empty.
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.pop_back();   // the terminating zero
  return utf8;
}

// The console the program was started from, when it has no output of its own.
HANDLE ParentConsole() {
  // Attached and opened once per process. ERROR_ACCESS_DENIED means a console is already attached,
  // and CONOUT$ still reaches it.
  static const HANDLE console = [] {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED)
      return INVALID_HANDLE_VALUE;
    return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  }();
  return console;
}

bool WriteConsoleText(HANDLE handle, const std::string& text) {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or pipe, so redirected output returns false here and the
  // caller writes the UTF-8 bytes instead.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  DWORD written = 0;
  return ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

void Write(DWORD which, std::FILE* stream, const std::string& text) {
  if (text.empty()) return;
  const HANDLE own = ::GetStdHandle(which);
  // With no handle of its own, text goes only to the parent console; if there is none, the write
  // fails and the text is dropped.
  if (own == nullptr || own == INVALID_HANDLE_VALUE) {
    WriteConsoleText(ParentConsole(), text);
    return;
  }
  if (WriteConsoleText(own, text)) return;
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // If the system cannot split its command line, the argv given is used unchanged.
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8Of(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void WriteOut(const std::string& text) { Write(STD_OUTPUT_HANDLE, stdout, text); }
void WriteErr(const std::string& text) { Write(STD_ERROR_HANDLE, stderr, text); }

#else

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

void WriteOut(const std::string& text) { std::fputs(text.c_str(), stdout); }
void WriteErr(const std::string& text) { std::fputs(text.c_str(), stderr); }

#endif

}  // namespace adccal
