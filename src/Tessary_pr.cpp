// The program entry: the application object, the four windows in order,
// the message loop until the main window closes.
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "Tessary_ps.h"
#include "Tessary_ps2.h"
#include "Tessary_ps3.h"
#include "Tessary_psSetup.h"
#include "app/program.h"
#include "platform/application.h"

namespace {

constexpr char kHelp[] =
    "Usage: tessary [FILE...]\n"
    "       tessary --help | --version\n"
    "\n"
    "Reads session logs: keeps a list of logs, shows one row per session (date,\n"
    "start time, address, duration) and opens the raw text of any session.\n"
    "The list is kept in $XDG_CONFIG_HOME/Vondrel/Tessary.conf\n"
    "(~/.config/Vondrel/Tessary.conf when XDG_CONFIG_HOME is not set).\n"
    "Each FILE is shown in the drop-down for this run, the first one loaded;\n"
    "none of them is stored unless Setup confirms the list.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "See tessary(1).\n";

// Qt's own options, which the application object reads and takes out of
// the arguments: those that take the next argument as their value, and
// those that stand alone. Either may be written with one dash or two.
const char* const kQtOptionsWithValue[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "geometry",
    "qwindowtitle",
    "title",
    "qwindowicon",
    "icon",
    "session",
    "style",
    "stylesheet",
    "display",
    "name",
    "visual",
};
const char* const kQtFlags[] = {"reverse", "widgetcount", "testability",
                                "nograb",  "dograb",      "sync"};

// The arguments without Qt's options and their values: what is left to
// this program. Needs no application object.
QStringList WithoutQtOptions(const QStringList& arguments) {
  QStringList left;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (i == 0) {
      left << argument;
      continue;
    }
    if (argument == QStringLiteral("--")) {
      left << arguments.mid(i);
      break;
    }
    QString name = argument;
    if (name.startsWith(QStringLiteral("--"))) {
      name.remove(0, 2);
    } else if (name.startsWith(QLatin1Char('-'))) {
      name.remove(0, 1);
    } else {
      left << argument;
      continue;
    }
    const QString bare = name.section(QLatin1Char('='), 0, 0);
    const bool with_value = name.contains(QLatin1Char('='));
    bool qt = false;
    for (const char* option : kQtOptionsWithValue) {
      if (bare == QLatin1String(option)) {
        qt = true;
        if (!with_value) ++i;  // the value is the next argument
      }
    }
    for (const char* flag : kQtFlags) {
      if (!with_value && name == QLatin1String(flag)) qt = true;
    }
    if (bare == QStringLiteral("qmljsdebugger") && with_value) qt = true;
    if (!qt) left << argument;
  }
  return left;
}

struct CommandLine {
  std::optional<int> exit_code;  // set: the program ends with it at once
  QStringList files;             // the logs to show for this run
};

// Tessary's options are --help and --version; every other argument is a
// log to show.
CommandLine ReadCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // "-platform" is one option, not the letters p, l, a, ...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("show this help and exit"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("show the version and exit"));
  parser.addOption(help);
  parser.addOption(version);
  CommandLine line;
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "tessary: %s\nTry 'tessary --help'.\n",
                 qUtf8Printable(parser.errorText()));
    line.exit_code = 2;
  } else if (parser.isSet(help)) {
    std::fputs(kHelp, stdout);
    line.exit_code = 0;
  } else if (parser.isSet(version)) {
    std::fputs("tessary " TESSARY_VERSION "\n", stdout);
    line.exit_code = 0;
  } else {
    // Made absolute here: the folder the program was started in is known
    // only now, and a path confirmed in Setup is stored as it is shown.
    for (const QString& file : parser.positionalArguments()) {
      line.files << QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    }
  }
  return line;
}

// The four windows, the globals that name them cleared before any of them
// goes, the last made going first.
struct Windows {
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm2> form2;
  std::unique_ptr<TFSetup> fsetup;
  std::unique_ptr<TTessary> tessary;
  ~Windows() {
    FSetup = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
    Tessary = nullptr;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // --help, --version and wrong usage need no display: answered before the
  // application object, which connects to one.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const auto code = ReadCommandLine(WithoutQtOptions(arguments)).exit_code) return *code;
  if (const QString missing = tessary::app::MissingDisplay(arguments); !missing.isEmpty()) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(missing));
    return 1;
  }
  // Looked at before Qt starts, and again before the windows are built.
  const auto room = [] {
    if (tessary::platform::Application::HasRoomForWindows()) return true;
    tessary::platform::Application::SayOutOfMemory();
    return false;
  };
  if (!room()) return 1;
  tessary::platform::Application application(argc, argv);
  // Read again as Qt left it: an option of Qt's that this platform does not
  // take is wrong usage after all.
  const CommandLine line = ReadCommandLine(QCoreApplication::arguments());
  if (line.exit_code) return *line.exit_code;
  tessary::app::SetUpProgram();
  if (!room()) return 1;
  int code = 1;
  // Memory that runs out while the windows are made or in the loop is said
  // and ends the program with 1, never an abort.
  try {
    // Owned here until the program ends. The main window comes last: its
    // creation runs FormCreate, whose load may take all the memory there
    // is, and Qt does not survive memory that runs out while it builds a
    // window.
    Windows windows;
    windows.form1 = std::make_unique<TForm1>();
    Form1 = windows.form1.get();
    windows.form2 = std::make_unique<TForm2>();
    Form2 = windows.form2.get();
    windows.fsetup = std::make_unique<TFSetup>();
    FSetup = windows.fsetup.get();
    windows.tessary = std::make_unique<TTessary>(line.files);
    Tessary = windows.tessary.get();
    code = application.Run(*Tessary);
  } catch (const std::bad_alloc&) {
    tessary::platform::Application::SayOutOfMemory();
  }
  return code;
}
