#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace adccal {

namespace {

// The options QGuiApplication and QApplication take for themselves (their manual's list):
// accepted here so that they reach the window's application object, and kept out of --help.
const char* const QtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                      "qmljsdebugger", "qwindowgeometry", "qwindowicon",
                                      "qwindowtitle", "session", "display", "geometry", "style",
                                      "stylesheet", "title", "visual"};
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void AddHidden(QCommandLineParser& parser, const char* name, bool takesValue) {
  QCommandLineOption option(QString::fromLatin1(name));
  if (takesValue) option.setValueName("value");
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(option);
}

std::string Utf8(const QString& text) { return text.toStdString(); }

// Enters the folder, creating it where missing; the reason when that fails.
std::string EnterFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return error.message();
  std::filesystem::current_path(folder, error);
  if (error) return error.message();
  return {};
}

}  // namespace

std::string VersionText() { return std::string("adccal ") + ADCCAL_VERSION; }

CommandLineOutcome ApplyCommandLine(const std::vector<std::string>& arguments) {
  QCommandLineParser parser;
  // "-platform offscreen" is one of Qt's options, not "-p -l -a …".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      "Bench tool for setting up and calibrating the analog input module of the\n"
      "ZURMAX-7F1 instrument over a serial line. Without --workdir it works in the current\n"
      "folder, where it keeps dev.dat (link settings), recent.prf and the exchange log.");
  const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
  const QCommandLineOption version({"v", "version"}, "Show the program's version and exit.");
  const QCommandLineOption workdir(
      "workdir", "Work in DIR instead of the current folder (created if missing).", "DIR");
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(workdir);
  for (const char* name : QtValueOptions) AddHidden(parser, name, true);
  for (const char* name : QtFlagOptions) AddHidden(parser, name, false);

  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromLocal8Bit(argument.c_str());
  if (list.isEmpty()) list << "adccal";

  CommandLineOutcome outcome;
  const std::string tryHelp = "Try 'adccal --help' for the options.\n";
  if (!parser.parse(list)) {
    outcome.exitStatus = CommandLineUsageError;
    outcome.err = "adccal: " + Utf8(parser.errorText()) + "\n" + tryHelp;
    return outcome;
  }
  if (!parser.positionalArguments().isEmpty()) {
    outcome.exitStatus = CommandLineUsageError;
    outcome.err = "adccal: unexpected argument '" + Utf8(parser.positionalArguments().first()) +
                  "'.\n" + tryHelp;
    return outcome;
  }
  if (parser.isSet(help)) {
    outcome.exitStatus = 0;
    outcome.out = Utf8(parser.helpText().replace("<executable_name>", "adccal"));
    return outcome;
  }
  if (parser.isSet(version)) {
    outcome.exitStatus = 0;
    outcome.out = VersionText() + "\n";
    return outcome;
  }
  if (parser.isSet(workdir)) {
    const QString folder = parser.value(workdir);
    const std::string reason =
        folder.isEmpty() ? "no folder given" : EnterFolder(folder.toLocal8Bit().toStdString());
    if (!reason.empty()) {
      outcome.exitStatus = CommandLineFolderError;
      outcome.err = "adccal: cannot work in '" + Utf8(folder) + "': " + reason + ".\n";
      return outcome;
    }
  }
  return outcome;
}

}  // namespace adccal
