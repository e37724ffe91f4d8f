#pragma once
// The program's command line: --help, --version, --workdir DIR, --certificate FILE, --init-lab CONNINFO,
// --verify-journal [--lab]. Read before the window
// exists, so --help and --version work without a display, and an option the program does
// not know ends it before it has written anything.

#include <optional>
#include <string>
#include <vector>

namespace adccal {

// Exit statuses of a command line that ends the program before the window.
inline constexpr int CommandLineUsageError = 2;   // an unknown option, a missing value
inline constexpr int CommandLineFolderError = 1;  // --workdir names a folder that cannot be

struct CommandLineOutcome {
  // Empty: the program goes on to its window (in the working folder already entered).
  std::optional<int> exitStatus;
  std::string out;   // for standard output (--help, --version)
  std::string err;   // for standard error
  // --certificate FILE.pdf: the program issues a certificate (or, with --reprint, prints one
  // again) instead of opening its window.
  std::optional<std::string> certificate;
  std::optional<std::string> serial;    // --serial NUMBER
  std::optional<std::string> reprint;   // --reprint NUMBER
  // --init-lab CONNINFO: the program makes or upgrades the laboratory database's schema
  // instead of opening its window.
  std::optional<std::string> initLab;
  // --verify-journal [--lab]: the program checks the journal (and with --lab the laboratory
  // server's copy of it) instead of opening its window.
  bool verifyJournal = false;
  bool verifyLab = false;
};

// arguments: argv as given, the program's name first. Qt's own options for the window
// (-platform, -style, …) pass as they are. With --workdir the folder is created where
// missing and made the current directory.
CommandLineOutcome ApplyCommandLine(const std::vector<std::string>& arguments);

std::string VersionText();   // "adccal 1.0.0"

}  // namespace adccal
