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
  // the loop's exit code: 1 when memory ran out.
  int Run(QWidget& main);

  // Says on standard error that memory ran out, without taking any. The
  // program then ends with exit status 1.
  static void SayOutOfMemory();
  // Whether there is room in memory for Qt to start and build the windows:
  // its own code does not survive memory that runs out while it does (an
  // unchecked allocation, a fatal error, or an exception through its
  // destructors), so a program short of it says so before it starts.
  static bool HasRoomForWindows();

 protected:
  // Every event goes through here: memory that runs out in a handler ends
  // the loop with exit status 1 and a message, never an abort.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tessary::platform
