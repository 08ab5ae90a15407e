// The program entry: the application object, the four windows in order,
// the message loop until the main window closes.
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <optional>

#include "Tessary_ps.h"
#include "Tessary_ps2.h"
#include "Tessary_ps3.h"
#include "Tessary_psSetup.h"
#include "app/program.h"
#include "platform/application.h"

namespace {

constexpr char kHelp[] =
    "Usage: tessary [--help | --version]\n"
    "\n"
    "Reads session logs: keeps a list of logs, shows one row per session (date,\n"
    "start time, address, duration) and opens the raw text of any session.\n"
    "The list is kept in $XDG_CONFIG_HOME/Vondrel/Tessary.conf\n"
    "(~/.config/Vondrel/Tessary.conf when XDG_CONFIG_HOME is not set).\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "See tessary(1).\n";

// The exit code when the command line ends the program before it starts,
// or nothing when the program is to run. Tessary's only options are --help
// and --version. Qt reads its own (-platform, -style, -session, ...) and
// takes them out of the application's arguments; before the application
// object exists (`final` false) a command line that does not parse may be
// one of those, and is left for the second look.
std::optional<int> AnswerCommandLine(const QStringList& arguments, bool final) {
  QCommandLineParser parser;
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("show this help and exit"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("show the version and exit"));
  parser.addOption(help);
  parser.addOption(version);
  QString error;
  if (!parser.parse(arguments)) {
    if (!final) return std::nullopt;
    error = parser.errorText();
  } else if (parser.isSet(help)) {
    std::fputs(kHelp, stdout);
    return 0;
  } else if (parser.isSet(version)) {
    std::fputs("tessary " TESSARY_VERSION "\n", stdout);
    return 0;
  } else if (!parser.positionalArguments().isEmpty()) {
    error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
  } else {
    return std::nullopt;
  }
  std::fprintf(stderr, "tessary: %s\nTry 'tessary --help'.\n", qUtf8Printable(error));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version need no display: answered before the application
  // object, which connects to one.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const auto code = AnswerCommandLine(arguments, false)) return *code;
  tessary::platform::Application application(argc, argv);
  if (const auto code = AnswerCommandLine(QCoreApplication::arguments(), true)) return *code;
  tessary::app::SetUpProgram();
  // Created in this order and owned here until the program ends; the main
  // window's creation runs FormCreate before the others exist.
  const auto tessary_window = std::make_unique<TTessary>();
  Tessary = tessary_window.get();
  const auto form1 = std::make_unique<TForm1>();
  Form1 = form1.get();
  const auto form2 = std::make_unique<TForm2>();
  Form2 = form2.get();
  const auto fsetup = std::make_unique<TFSetup>();
  FSetup = fsetup.get();
  const int code = application.Run(*Tessary);
  FSetup = nullptr;
  Form2 = nullptr;
  Form1 = nullptr;
  Tessary = nullptr;
  return code;
}
