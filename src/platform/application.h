#pragma once

#include <QApplication>
#include <QString>

namespace tessary::platform {

// The application object: one per process, created before any window.
class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  // The program's title, its application name (set by the program; Qt
  // takes the executable's name until then); the caption of the error box.
  static QString Title();
  // Shows `main` and runs the message loop until `main` closes. Returns
  // the loop's exit code.
  int Run(QWidget& main);
};

}  // namespace tessary::platform
