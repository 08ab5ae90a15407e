#include "platform/application.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace tessary::platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  // The program ends when its main window closes, not when the last window
  // of any kind does (the error box may be the last one open).
  setQuitOnLastWindowClosed(false);
}

QString Application::Title() { return QCoreApplication::applicationName(); }

void Application::SayOutOfMemory() {
  // A fixed text through the C library: nothing to allocate.
  std::fputs("tessary: not enough memory to go on; ending\n", stderr);
  std::fflush(stderr);
}

bool Application::HasRoomForWindows() {
  // Room reserved and let go at once, never touched. What building the
  // windows took at most, measured with a thread or two of the platform's,
  // each with its C library arena, made twice.
  constexpr std::size_t kRoom = std::size_t{64} << 20;
#ifdef Q_OS_WIN
  void* room = VirtualAlloc(nullptr, kRoom, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (room == nullptr) return false;
  VirtualFree(room, 0, MEM_RELEASE);
#else
  void* room = mmap(nullptr, kRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, kRoom);
#endif
  return true;
}

namespace {
bool out_of_memory = false;
}  // namespace

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::bad_alloc&) {
    // Once is said and the loop asked to end; memory that runs out again
    // on the way there ends the process at once.
    SayOutOfMemory();
    if (out_of_memory) std::_Exit(1);
    out_of_memory = true;
    QCoreApplication::exit(1);
    return true;
  }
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
  return out_of_memory ? 1 : code;
}

}  // namespace tessary::platform
