/*
 * Turns the program's argument list into a CommandLineOutcome that tells the caller whether to
 * exit, what to print, and which windowless task to run. A QCommandLineParser is set up with the
 * program's options plus Qt's own window options, which are hidden from help. The result is then
 * checked in a fixed order: parse errors, stray words, help, version, options that need a partner,
 * options that exclude each other, and empty values. The first failure returns at once with an
 * exit status and a message in the operator's language. Parse errors are reworded by helpers that
 * look back at the raw arguments, because Qt reports only a bare name or an English sentence. Only
 * when every check has passed is the working folder created and entered, which changes the
 * process's current directory.
 */
#include "app/CommandLine.h"

#include "base/Platform.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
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
// IsFlag also reads this list, so "--reverse=1" is reported as a flag given a value rather than as
// an unknown option.
const char* const QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void AddHidden(QCommandLineParser& parser, const char* name, bool takesValue) {
  QCommandLineOption option(QString::fromLatin1(name));
  // A non-empty value name is what makes the parser expect a value after the option; without it
  // the option is a bare flag.
  if (takesValue) option.setValueName("value");
  option.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(option);
}

// QString::toStdString yields UTF-8, which is the form every message and path in the outcome is
// kept in.
std::string Utf8(const QString& text) { return text.toStdString(); }

// The operator's language, not the C library's: the reasons a folder cannot be entered that
// a bench engineer meets, the system's own words for the rest.
std::string FolderProblem(const std::error_code& error) {
  // The cast is only used inside the category test below; a code from any other category goes
  // straight to that category's own message.
  const std::errc code = static_cast<std::errc>(error.value());
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (code) {
      case std::errc::permission_denied:
      case std::errc::operation_not_permitted: return "нет прав доступа";
      case std::errc::read_only_file_system: return "файловая система только для чтения";
      case std::errc::not_a_directory: return "на пути стоит файл, а не папка";
      case std::errc::file_exists: return "это файл, а не папка";
      case std::errc::no_space_on_device: return "на диске нет места";
      case std::errc::filename_too_long: return "слишком длинное имя";
      case std::errc::no_such_file_or_directory: return "её невозможно создать";
      default: break;
    }
  }
  // Any code not matched above, or from another category, is described in the system's words.
  return error.message();
}

// Enters the folder, creating it where missing; the reason when that fails.
std::string EnterFolder(const std::filesystem::path& folder) {
  std::error_code error;
  // The non-throwing overloads are used, so a failure comes back as a reason string instead of an
  // exception; an existing folder is not an error here.
  std::filesystem::create_directories(folder, error);
  if (error) return FolderProblem(error);
  // Every later relative path, such as dev.dat or the journal, resolves against this folder from
  // here on.
  std::filesystem::current_path(folder, error);
  if (error) return FolderProblem(error);
  // An empty reason means success; the caller tests it with empty().
  return {};
}

// Where the program works when no --workdir is given: on Windows a folder of its own in the
// user's documents, since a shortcut starts it in its installation folder, which is not the
// user's to write in; elsewhere the folder it was started in, as a command-line tool is.
QString DefaultWorkFolder() {
#ifdef Q_OS_WIN
  // writableLocation can return an empty string, and then the code falls through to "no folder".
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty()) return documents + "/adccal";
#endif
  // Empty means stay in the folder the program was started in; ApplyCommandLine then enters
  // nothing.
  return {};
}

// Qt's parser words its errors in English: "Missing value after '--workdir'."
std::string QuotedIn(const QString& text) {
  const qsizetype open = text.indexOf('\'');
  const qsizetype close = text.lastIndexOf('\'');
  // For "Missing value after '--workdir'." the first quote is at open and the last at close, and
  // mid gives "--workdir". With no quotes, or only one, the whole text is returned.
  return open >= 0 && close > open ? Utf8(text.mid(open + 1, close - open - 1)) : Utf8(text);
}

// These are exactly the options registered without a value in ApplyCommandLine, plus Qt's flags.
bool IsFlag(const QString& name) {
  for (const char* flag : {"h", "help", "v", "version", "verify-journal", "lab"})
    if (name == QLatin1String(flag)) return true;
  for (const char* flag : QtFlagOptions)
    if (name == QLatin1String(flag)) return true;
  return false;
}

// A flag given a value ("--help=1"), which the parser calls an unexpected value: the flag as
// typed, or empty when the error is another one.
std::string FlagGivenAValue(const QStringList& arguments) {
  for (const QString& argument : arguments.mid(1)) {
    // Only an argument that starts with a dash and carries '=' can be a flag given a value.
    if (!argument.startsWith('-') || !argument.contains('=')) continue;
    QString bare = argument.section('=', 0, 0);
    while (bare.startsWith('-')) bare.remove(0, 1);
    // For "--help=1" the part before '=' is "--help", its bare form "help" is a flag, and "--help"
    // is returned with its dashes.
    if (IsFlag(bare)) return Utf8(argument.section('=', 0, 0));
  }
  return {};
}

// The option as the operator typed it ("--frobnicate=1"), where the parser gives its bare name.
std::string AsTyped(const QStringList& arguments, const QString& name) {
  for (const QString& argument : arguments.mid(1)) {
    QString bare = argument;
    while (bare.startsWith('-')) bare.remove(0, 1);
    // For the unknown name "frobnicate" and the argument "--frobnicate=1", the bare part before
    // '=' matches and dashes were removed, so "--frobnicate=1" is returned. The size test skips a
    // positional word "frobnicate" that has no dash.
    if (bare.section('=', 0, 0) == name && bare.size() < argument.size()) return Utf8(argument);
  }
  // If no typed argument matches, the message uses the bare name.
  return Utf8(name);
}

// The platform branch is chosen at compile time. The parser's generated help is never used,
// because no help option is added through addHelpOption.
const char HelpText[] =
    "Использование: adccal [параметры]\n"
    "\n"
    "Настройка и градуировка модуля аналоговых входов прибора ЗУРМАКС-7Ф1\n"
#ifdef Q_OS_WIN
    "по последовательной линии. Без --workdir программа работает в папке adccal\n"
    "в «Документах» пользователя: там она хранит dev.dat (настройки связи),\n"
    "recent.prf (профиль последнего сеанса), журнал градуировок journal.sqlite\n"
    "и протокол обмена COM.txt. Настройки самой программы (окна, график):\n"
    "в реестре, HKEY_CURRENT_USER\\Software\\adccal\\adccal.\n"
#else
    "по последовательной линии. Без --workdir программа работает в текущей папке:\n"
    "там она хранит dev.dat (настройки связи), recent.prf (профиль последнего\n"
    "сеанса), журнал градуировок journal.sqlite и протокол обмена COM.txt.\n"
    "Настройки самой программы (окна, график): ~/.config/adccal/adccal.conf.\n"
#endif
    "\n"
    "Параметры:\n"
    "  -h, --help            Показать эту справку и выйти.\n"
    "  -v, --version         Показать версию программы и выйти.\n"
#ifdef Q_OS_WIN
    "  --workdir <ПАПКА>     Работать в ПАПКЕ вместо «Документы\\adccal» (создаётся,\n"
    "                        если её нет).\n"
#else
    "  --workdir <ПАПКА>     Работать в ПАПКЕ вместо текущей (создаётся, если её нет).\n"
#endif
    "  --certificate <ФАЙЛ>  Без окна выпустить сертификат калибровки последней\n"
    "                        градуировки (её последнего дня) прибора, градуированного\n"
    "                        последним, в ФАЙЛ PDF, вывести его номер и выйти.\n"
    "  --serial <НОМЕР>      С --certificate: заводской номер прибора, если журналу он\n"
    "                        ещё неизвестен (если известен, должен с ним совпасть).\n"
    "  --reprint <НОМЕР>     С --certificate: напечатать снова выпущенный сертификат.\n"
    "  --init-lab <СТРОКА>   Без окна создать или обновить схему adccal общей базы\n"
    "                        лаборатории (PostgreSQL; СТРОКА — строка подключения libpq,\n"
    "                        пароль — в ~/.pgpass, не в ней), вывести итог и выйти.\n"
    "  --verify-journal      Без окна проверить журнал по его цепочке контрольных\n"
    "                        сумм; код выхода 0, если он цел, 1 — если нет.\n"
    "  --lab                 С --verify-journal: сверить и записи этого стенда в общей\n"
    "                        базе лаборатории с журналом (каждая одна, ни одна\n"
    "                        не изменена) и назвать первое расхождение.\n";

// Appended to every usage error; a folder error goes without it.
const char TryHelp[] = "Список параметров: adccal --help\n";

}  // namespace

// The program name and ADCCAL_VERSION, separated by a space.
std::string VersionText() { return std::string("adccal ") + ADCCAL_VERSION; }

CommandLineOutcome ApplyCommandLine(const std::vector<std::string>& arguments) {
  QCommandLineParser parser;
  // "-platform offscreen" is one of Qt's options, not "-p -l -a …".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // The help and the errors are the program's own, in the operator's language.
  const QCommandLineOption help(QStringList{"h", "help"});
  const QCommandLineOption version(QStringList{"v", "version"});
  // The third argument names the value and makes --workdir take one; the description stays empty
  // because HelpText is what gets printed.
  const QCommandLineOption workdir("workdir", QString(), "DIR");
  parser.addOption(help);
  parser.addOption(version);
  parser.addOption(workdir);
  const QCommandLineOption certificate("certificate", QString(), "FILE");
  const QCommandLineOption serial("serial", QString(), "NUMBER");
  const QCommandLineOption reprint("reprint", QString(), "NUMBER");
  parser.addOption(certificate);
  parser.addOption(serial);
  parser.addOption(reprint);
  const QCommandLineOption initLab("init-lab", QString(), "CONNINFO");
  parser.addOption(initLab);
  // No value name, so --verify-journal and --lab are flags, matching IsFlag's list.
  const QCommandLineOption verifyJournal("verify-journal");
  const QCommandLineOption verifyLab("lab");
  parser.addOption(verifyJournal);
  parser.addOption(verifyLab);
  // Registered only so that the parser accepts them; this function never reads their values.
  for (const char* name : QtValueOptions) AddHidden(parser, name, true);
  for (const char* name : QtFlagOptions) AddHidden(parser, name, false);

  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  // A placeholder keeps the first entry a program name, so that the parser and mid(1) both skip
  // it.
  if (list.isEmpty()) list << "adccal";

  CommandLineOutcome outcome;
  // Three kinds of failure are told apart in this order: an unknown option, a flag given a value,
  // then a missing value after an option.
  if (!parser.parse(list)) {
    outcome.exitStatus = CommandLineUsageError;
    const QStringList unknown = parser.unknownOptionNames();
    // The argument scan is needed only when the parser names no unknown option.
    const std::string flag = unknown.isEmpty() ? FlagGivenAValue(list) : std::string();
    if (!unknown.isEmpty())
      outcome.err = "adccal: неизвестный параметр «" + AsTyped(list, unknown.first()) + "».\n";
    else if (!flag.empty())
      outcome.err = "adccal: параметр «" + flag + "» пишется без значения.\n";
    else
      outcome.err = "adccal: после «" + QuotedIn(parser.errorText()) + "» нужно значение.\n";
    outcome.err += TryHelp;
    return outcome;
  }
  // No positional arguments are declared, so any leftover word is refused, and the first one is
  // named in the message.
  if (!parser.positionalArguments().isEmpty()) {
    outcome.exitStatus = CommandLineUsageError;
    outcome.err = "adccal: лишний аргумент «" + Utf8(parser.positionalArguments().first()) +
                  "».\n" + TryHelp;
    return outcome;
  }
  // Help comes before every check below, so "--help --lab" prints the help and exits with 0.
  if (parser.isSet(help)) {
    outcome.exitStatus = 0;
    outcome.out = HelpText;
    return outcome;
  }
  if (parser.isSet(version)) {
    outcome.exitStatus = 0;
    outcome.out = VersionText() + "\n";
    return outcome;
  }
  // names().first() gives "serial" or "reprint", so the message shows the option that came without
  // --certificate.
  for (const QCommandLineOption* alone : {&serial, &reprint})
    if (parser.isSet(*alone) && !parser.isSet(certificate)) {
      outcome.exitStatus = CommandLineUsageError;
      outcome.err = "adccal: параметр «--" + Utf8(alone->names().first()) + "» действует только с --certificate.\n" +
                    TryHelp;
      return outcome;
    }
  if (parser.isSet(verifyLab) && !parser.isSet(verifyJournal)) {
    outcome.exitStatus = CommandLineUsageError;
    outcome.err = std::string("adccal: параметр «--lab» действует только с --verify-journal.\n") + TryHelp;
    return outcome;
  }
  if (parser.isSet(verifyJournal)) {
    // When both conflicting options are given, --certificate is the one named.
    if (parser.isSet(certificate) || parser.isSet(initLab)) {
      outcome.exitStatus = CommandLineUsageError;
      outcome.err = std::string("adccal: «--verify-journal» задаётся без «--") +
                    (parser.isSet(certificate) ? "certificate" : "init-lab") + "».\n" + TryHelp;
      return outcome;
    }
    outcome.verifyJournal = true;
    outcome.verifyLab = parser.isSet(verifyLab);
  }
  if (parser.isSet(initLab)) {
    if (parser.isSet(certificate)) {
      outcome.exitStatus = CommandLineUsageError;
      outcome.err = std::string("adccal: «--init-lab» и «--certificate» не задаются вместе.\n") + TryHelp;
      return outcome;
    }
    // A value of only spaces is refused, but a valid value is stored untrimmed.
    if (parser.value(initLab).trimmed().isEmpty()) {
      outcome.exitStatus = CommandLineUsageError;
      outcome.err = std::string("adccal: после «--init-lab» нужна строка подключения.\n") + TryHelp;
      return outcome;
    }
    outcome.initLab = Utf8(parser.value(initLab));
  }
  if (parser.isSet(certificate)) {
    if (parser.value(certificate).isEmpty()) {
      outcome.exitStatus = CommandLineUsageError;
      outcome.err = std::string("adccal: после «--certificate» нужно имя файла.\n") + TryHelp;
      return outcome;
    }
    // The file is named from where the program was started, before --workdir moves it.
    outcome.certificate = Utf8(QDir::toNativeSeparators(QFileInfo(parser.value(certificate)).absoluteFilePath()));
    // The serial number is trimmed; the reprint number is kept exactly as typed.
    if (parser.isSet(serial)) outcome.serial = Utf8(parser.value(serial).trimmed());
    if (parser.isSet(reprint)) outcome.reprint = Utf8(parser.value(reprint));
  }
  // A --workdir value is used as typed; the default folder has its separators converted to native
  // ones.
  const QString folder = parser.isSet(workdir) ? parser.value(workdir) : QDir::toNativeSeparators(DefaultWorkFolder());
  // A folder is entered only when --workdir was given or a default exists, so "--workdir=" leads
  // to "папка не указана" instead of staying put.
  if (parser.isSet(workdir) || !folder.isEmpty()) {
    const std::string reason =
        folder.isEmpty() ? "папка не указана" : EnterFolder(PathFromUtf8(Utf8(folder)));
    if (!reason.empty()) {
      // This status is returned after a possible --certificate has already been resolved, so the
      // certificate path does not depend on the folder.
      outcome.exitStatus = CommandLineFolderError;
      outcome.err = "adccal: невозможно работать в папке «" + Utf8(folder) + "»: " + reason + ".\n";
      return outcome;
    }
  }
  // With exitStatus left empty, the caller goes on to the window or to the windowless task the
  // fields select, already in the working folder.
  return outcome;
}

}  // namespace adccal
