#include "platform/application.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace tessary::platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // The program ends when its main window closes, not when the last window
  // of any kind does (the error box may be the last one open).
  setQuitOnLastWindowClosed(false);
}

QString Application::Title() { return QCoreApplication::applicationName(); }

namespace {

class CloseWatcher : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Close && event->isAccepted()) {
      // The close is final only once every filter and the window agreed;
      // quitting from the queue sees the window's own decision.
      QPointer<QWidget> widget = static_cast<QWidget*>(watched);
      QMetaObject::invokeMethod(
          this,
          [widget] {
            if (!widget || !widget->isVisible()) QCoreApplication::quit();
          },
          Qt::QueuedConnection);
    }
    return false;
  }
};

}  // namespace

int Application::Run(QWidget& main) {
  CloseWatcher watcher;
  main.installEventFilter(&watcher);
  main.show();
  const int code = exec();
  main.removeEventFilter(&watcher);
  return code;
}

}  // namespace tessary::platform
