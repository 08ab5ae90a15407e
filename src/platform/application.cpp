#include "platform/application.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace tessary::platform {

QString TitleFromExecutable(const QString& path) {
  QString name = path;
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
  const qsizetype back = name.lastIndexOf(QLatin1Char('\\'));
  name = name.mid(qMax(slash, back) + 1);
#else
  name = name.mid(slash + 1);
#endif
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.isEmpty()) return name;
  // The first character may be a surrogate pair: keep both halves as they are.
  const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
  return name.left(first) + name.mid(first).toLower();
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // The program ends when its main window closes, not when the last window
  // of any kind does (the error box may be the last one open).
  setQuitOnLastWindowClosed(false);
}

QString Application::Title() {
  return TitleFromExecutable(QCoreApplication::applicationFilePath());
}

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
