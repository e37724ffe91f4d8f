// The command line: --help, --version and a wrong option need no display and write
// nothing; --workdir enters (and makes) the folder the program is to work in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QStandardPaths>

#include "app/CommandLine.h"
#include "base/Platform.h"
#ifndef _WIN32
#include "support/RunCommand.h"
#endif
#include "support/TempFolder.h"

namespace adccal {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The program itself, in `folder`, with no display of any kind; standard output and error
// together.
test::CommandRun RunProgram(const fs::path& folder, const std::string& arguments) {
  // Runs the program from inside the folder with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
  // unset, so any attempt to open a window fails. Standard error is folded into standard output,
  // so one text holds both streams.
  return test::RunCommand("cd '" + folder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                          ADCCAL_PROGRAM + "' " + arguments + " 2>&1");
}

#endif

// fs::is_empty throws on a path that does not exist, so checking a --workdir folder this way also
// requires that folder to have been made.
bool IsEmptyFolder(const fs::path& folder) { return fs::is_empty(folder); }

// Without --workdir the program works in the folder it was started in; on Windows in a folder
// of its own in the user's documents, made when the program goes on past its command line.
TEST(CommandLine, NoArgumentsGoOnToTheWindow) {
  // The checks of fs::current_path against folder.Path() assume the temporary folder is the
  // working directory while the test runs.
  test::TempFolder folder;
#ifdef _WIN32
  // The folder the program works in on Windows when no --workdir is given.
  const fs::path own =
      PathFromUtf8(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()) / "adccal";
  std::error_code ignored;
  fs::remove(own, ignored);   // only when empty: an earlier run's
  // The test stops here rather than go on, because it would later remove a folder that already
  // holds the user's files.
  ASSERT_FALSE(fs::exists(own)) << "a Documents\\adccal with files in it; the test would change it";
  // --version ends with status 0 before the own folder would be made, so the folder must still be
  // absent afterwards.
  EXPECT_EQ(ApplyCommandLine({"adccal", "--version"}).exitStatus, 0);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(fs::current_path(), folder.Path());
#endif
  // An empty exitStatus means the program goes on to the window. Nothing is printed on either
  // stream.
  const CommandLineOutcome outcome = ApplyCommandLine({"adccal"});
  EXPECT_FALSE(outcome.exitStatus.has_value());
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
#ifdef _WIN32
  EXPECT_EQ(fs::current_path(), own);
  // The test goes back to the temporary folder before removing the own folder, so the folder is no
  // longer the working directory when it is removed.
  fs::current_path(folder.Path());
  fs::remove(own);
#else
  EXPECT_EQ(fs::current_path(), folder.Path());
#endif
}

TEST(CommandLine, VersionIsPrinted) {
  // Both spellings print the same line and exit with 0.
  for (const char* option : {"--version", "-v"}) {
    const CommandLineOutcome outcome = ApplyCommandLine({"adccal", option});
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, "adccal 1.0.0\n");
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(CommandLine, HelpNamesEveryOptionAndNoneOfQts) {
  // argv[0] is given as a full path, yet the usage line must still say plain "adccal".
  const CommandLineOutcome outcome = ApplyCommandLine({"/usr/bin/adccal", "--help"});
  EXPECT_EQ(outcome.exitStatus, 0);
  // rfind with position 0 only matches at the start, so this checks that the help begins with the
  // usage line.
  EXPECT_EQ(outcome.out.rfind("Использование: adccal [параметры]\n", 0), 0u) << outcome.out;
  for (const char* shown : {"--help", "--version", "--workdir <ПАПКА>", "--certificate <ФАЙЛ>", "--serial <НОМЕР>",
                            "--reprint <НОМЕР>", "--init-lab <СТРОКА>", "--verify-journal", "--lab", "~/.pgpass", "dev.dat", "journal.sqlite",
                            "~/.config/adccal/adccal.conf"})
    EXPECT_NE(outcome.out.find(shown), std::string::npos) << shown;
  // The help must not list Qt's own options, although they are accepted (see
  // QtsOwnOptionsPassToTheWindow).
  EXPECT_EQ(outcome.out.find("platform"), std::string::npos);
  EXPECT_EQ(ApplyCommandLine({"adccal", "-h"}).out, outcome.out);
}

// Each misuse below ends with status 2, an error naming the offending argument, and the help hint.
TEST(CommandLine, UnknownOptionIsAnErrorWithStatus2) {
  test::TempFolder folder;
  const CommandLineOutcome outcome = ApplyCommandLine({"adccal", "--frobnicate"});
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "adccal: неизвестный параметр «--frobnicate».\nСписок параметров: adccal --help\n");
  const CommandLineOutcome stray = ApplyCommandLine({"adccal", "profile.prf"});
  EXPECT_EQ(stray.exitStatus, 2);
  EXPECT_EQ(stray.err, "adccal: лишний аргумент «profile.prf».\nСписок параметров: adccal --help\n");
  const CommandLineOutcome missing = ApplyCommandLine({"adccal", "--workdir"});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_EQ(missing.err, "adccal: после «--workdir» нужно значение.\nСписок параметров: adccal --help\n");
  for (const char* flag : {"--help", "-v", "--version"}) {
    // The "=" form is refused for options that take no value.
    const CommandLineOutcome valued = ApplyCommandLine({"adccal", std::string(flag) + "=1"});
    EXPECT_EQ(valued.exitStatus, 2) << flag;
    EXPECT_EQ(valued.err, "adccal: параметр «" + std::string(flag) +
                              "» пишется без значения.\nСписок параметров: adccal --help\n");
  }
  // None of these rejected command lines leaves anything behind in the folder.
  EXPECT_TRUE(IsEmptyFolder(folder.Path()));
}

TEST(CommandLine, WrongOptionWithWorkdirCreatesNoFolder) {
  test::TempFolder folder;
  // --workdir is valid here but --nope is not. The whole line is checked before the folder is made
  // or entered, so "bench" never appears and the working directory stays put.
  const CommandLineOutcome outcome = ApplyCommandLine({"adccal", "--workdir", "bench", "--nope"});
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_TRUE(IsEmptyFolder(folder.Path()));
  EXPECT_EQ(fs::current_path(), folder.Path());
}

TEST(CommandLine, WorkdirIsCreatedAndEntered) {
  test::TempFolder folder;
  // Both levels of the nested path, one with a space in its name, are made in one call and
  // entered.
  const CommandLineOutcome outcome = ApplyCommandLine({"adccal", "--workdir", "bench/line 2"});
  EXPECT_FALSE(outcome.exitStatus.has_value()) << outcome.err;
  EXPECT_EQ(fs::current_path(), folder.Path() / "bench/line 2");
  // Going back first makes the relative "bench" below resolve from the temporary folder again.
  fs::current_path(folder.Path());
  // An existing folder is simply entered; the "=" form works too.
  const CommandLineOutcome again = ApplyCommandLine({"adccal", "--workdir=bench"});
  EXPECT_FALSE(again.exitStatus.has_value()) << again.err;
  EXPECT_EQ(fs::current_path(), folder.Path() / "bench");
}

TEST(CommandLine, WorkdirThatCannotBeIsAClearError) {
  test::TempFolder folder;
  std::ofstream("taken") << "a file, not a folder";
  const CommandLineOutcome outcome = ApplyCommandLine({"adccal", "--workdir", "taken/bench"});
  // Status 1, not 2: the command line is well formed, but "taken" is a file, so "taken/bench"
  // cannot be made.
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.err, "adccal: невозможно работать в папке «taken/bench»: на пути стоит файл, а не папка.\n");
  EXPECT_EQ(fs::current_path(), folder.Path());
  // An empty value after "=" also gives status 1, whereas a bare --workdir with nothing after it
  // gives status 2.
  EXPECT_EQ(ApplyCommandLine({"adccal", "--workdir="}).exitStatus, 1);
}

TEST(CommandLine, QtsOwnOptionsPassToTheWindow) {
  const CommandLineOutcome outcome =
      ApplyCommandLine({"adccal", "-platform", "offscreen", "-style", "fusion", "-reverse"});
  EXPECT_FALSE(outcome.exitStatus.has_value()) << outcome.err;
}

#ifndef _WIN32   // the program run through a POSIX shell
// The program as installed runs these without a display and leaves the folder untouched.
TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
  test::TempFolder folder;
  const test::CommandRun version = RunProgram(folder.Path(), "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "adccal 1.0.0\n");
  const test::CommandRun help = RunProgram(folder.Path(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--workdir <ПАПКА>"), std::string::npos) << help.output;
  // The same check as WrongOptionWithWorkdirCreatesNoFolder, through the installed program. The
  // folder "made" must not appear.
  const test::CommandRun wrong = RunProgram(folder.Path(), "--workdir made --frobnicate");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("неизвестный параметр «--frobnicate»"), std::string::npos) << wrong.output;
  EXPECT_TRUE(IsEmptyFolder(folder.Path())) << "nothing written, no folder made";
}
#endif

TEST(CommandLine, TheCertificatesOptionsGoTogether) {
  test::TempFolder folder;
  const struct {
    std::vector<std::string> arguments;
    const char* err;
  } cases[] = {
      {{"adccal", "--serial", "7Ф1-0442"},
       "adccal: параметр «--serial» действует только с --certificate.\nСписок параметров: adccal --help\n"},
      {{"adccal", "--reprint", "ЛК-2026-0001"},
       "adccal: параметр «--reprint» действует только с --certificate.\nСписок параметров: adccal --help\n"},
      {{"adccal", "--certificate="}, "adccal: после «--certificate» нужно имя файла.\nСписок параметров: adccal --help\n"},
  };
  for (const auto& c : cases) {
    const CommandLineOutcome outcome = ApplyCommandLine(c.arguments);
    EXPECT_EQ(outcome.exitStatus, 2) << c.arguments[1];
    EXPECT_EQ(outcome.err, c.err);
  }
  // The serial is given with spaces on both sides and comes back trimmed. The relative "c.pdf" is
  // turned into a full path.
  const CommandLineOutcome issue = ApplyCommandLine({"adccal", "--certificate", "c.pdf", "--serial", " 7Ф1-0442 "});
  EXPECT_FALSE(issue.exitStatus);
  EXPECT_EQ(issue.certificate, (folder.Path() / "c.pdf").string()) << "named from where the program was started";
  EXPECT_EQ(issue.serial, "7Ф1-0442");
  // Reading the command line writes no certificate; the file is only named.
  EXPECT_TRUE(IsEmptyFolder(folder.Path()));
}

// --init-lab takes its connection string as it is, and goes alone.
TEST(CommandLine, InitLabTakesAConnectionStringAndGoesAlone) {
  test::TempFolder folder;
  const struct {
    std::vector<std::string> arguments;
    const char* err;
  } refused[] = {
      {{"adccal", "--init-lab="}, "adccal: после «--init-lab» нужна строка подключения.\nСписок параметров: adccal --help\n"},
      {{"adccal", "--init-lab", "  "}, "adccal: после «--init-lab» нужна строка подключения.\nСписок параметров: adccal --help\n"},
      {{"adccal", "--init-lab", "dbname=adccal", "--certificate", "c.pdf"},
       "adccal: «--init-lab» и «--certificate» не задаются вместе.\nСписок параметров: adccal --help\n"},
  };
  for (const auto& c : refused) {
    const CommandLineOutcome outcome = ApplyCommandLine(c.arguments);
    EXPECT_EQ(outcome.exitStatus, 2) << c.arguments[1];
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_FALSE(outcome.initLab);
  }
  // Spaces and quotes inside the string are kept exactly as given.
  const std::string conninfo = "host=lab.example dbname='adccal lab' user=adccal_admin sslmode=verify-full";
  const CommandLineOutcome init = ApplyCommandLine({"adccal", "--init-lab", conninfo});
  EXPECT_FALSE(init.exitStatus);
  EXPECT_EQ(init.initLab, conninfo);
  // Accepting --init-lab prints nothing on either stream.
  EXPECT_EQ(init.out + init.err, "");
  EXPECT_TRUE(IsEmptyFolder(folder.Path()));
}

// --verify-journal goes alone, --lab only with it; neither takes a value.
TEST(CommandLine, VerifyJournalGoesAloneAndLabOnlyWithIt) {
  test::TempFolder folder;
  const struct {
    std::vector<std::string> arguments;
    const char* err;
  } refused[] = {
      {{"adccal", "--lab"}, "adccal: параметр «--lab» действует только с --verify-journal.\n"},
      {{"adccal", "--verify-journal", "--certificate", "c.pdf"},
       "adccal: «--verify-journal» задаётся без «--certificate».\n"},
      {{"adccal", "--verify-journal", "--init-lab", "dbname=adccal"},
       "adccal: «--verify-journal» задаётся без «--init-lab».\n"},
      {{"adccal", "--verify-journal=1"}, "adccal: параметр «--verify-journal» пишется без значения.\n"},
      {{"adccal", "--verify-journal", "--lab=yes"}, "adccal: параметр «--lab» пишется без значения.\n"},
  };
  for (const auto& c : refused) {
    const CommandLineOutcome outcome = ApplyCommandLine(c.arguments);
    EXPECT_EQ(outcome.exitStatus, 2) << c.arguments.back();
    // Each of these errors gets the same help hint appended to its message.
    EXPECT_EQ(outcome.err, std::string(c.err) + "Список параметров: adccal --help\n");
    EXPECT_FALSE(outcome.verifyJournal);
  }
  const CommandLineOutcome alone = ApplyCommandLine({"adccal", "--verify-journal"});
  EXPECT_FALSE(alone.exitStatus);
  EXPECT_TRUE(alone.verifyJournal);
  EXPECT_FALSE(alone.verifyLab);
  // --lab may come before --verify-journal; the order does not matter.
  const CommandLineOutcome withLab = ApplyCommandLine({"adccal", "--lab", "--verify-journal"});
  EXPECT_TRUE(withLab.verifyJournal && withLab.verifyLab);
  EXPECT_TRUE(IsEmptyFolder(folder.Path()));
}

#ifndef _WIN32   // the program run through a POSIX shell
// Nothing to verify: said so, status 1, and no journal made where there was none.
TEST(CommandLine, VerifyingAFolderWithoutAJournalMakesNone) {
  test::TempFolder folder;
  const test::CommandRun run = RunProgram(folder.Path(), "--workdir work --verify-journal");
  // Status 1 with a message: there is nothing to verify.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "adccal: журнала journal.sqlite нет: проверять нечего.\n");
  // The work folder was made by --workdir, but verifying it creates no journal.sqlite there.
  EXPECT_TRUE(IsEmptyFolder(folder.Path() / "work"));
}
#endif

#ifndef _WIN32   // the program run through a POSIX shell
// Nothing to certify: a clear message, status 1, and no journal made where there was none.
TEST(CommandLine, ACertificateOfAFolderWithoutAJournalIsRefusedWithoutMakingOne) {
  test::TempFolder folder;
  // c.pdf is named relative to the starting folder, not to work, as in
  // TheCertificatesOptionsGoTogether.
  const test::CommandRun run = RunProgram(folder.Path(), "--workdir work --certificate c.pdf --serial 1");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("adccal: нечего сертифицировать: в папке нет журнала."), std::string::npos) << run.output;
  // A refused certificate leaves the work folder empty, with no journal made, and writes no c.pdf.
  EXPECT_TRUE(IsEmptyFolder(folder.Path() / "work"));
  EXPECT_FALSE(fs::exists(folder.Path() / "c.pdf"));
}
#endif

}  // namespace
}  // namespace adccal
