#pragma once

#include <QApplication>
#include <QString>

namespace tessary::platform {

// The application title from the executable's path: the file name without
// its folder, cut at its first ".", every character after the first in
// lower case ("/opt/TESSARY.EXE" -> "Tessary").
QString TitleFromExecutable(const QString& path);

// The application object: one per process, created before any window.
class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  // The title of the running executable; the caption of the error box.
  static QString Title();
  // Shows `main` and runs the message loop until `main` closes. Returns
  // the loop's exit code.
  int Run(QWidget& main);
};

}  // namespace tessary::platform
