// Memory that runs out in a handler of the window's events: the loop ends
// with exit status 1 and a message, not an abort.
#include <gtest/gtest.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <new>

#include "platform/application.h"

namespace {

class RunsOutOfMemory : public QObject {
 public:
  int events = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++events;
    throw std::bad_alloc();
  }
};

TEST(OutOfMemory, InAHandlerEndsTheLoopWithOne) {
  auto* application = static_cast<tessary::platform::Application*>(QCoreApplication::instance());
  QWidget main;
  RunsOutOfMemory handler;
  QTimer::singleShot(0, &handler,
                     [&] { QCoreApplication::postEvent(&handler, new QEvent(QEvent::User)); });
  // Were the loop not ended, the window's own close would end it later.
  QTimer::singleShot(5000, &main, [&] { main.close(); });
  EXPECT_EQ(application->Run(main), 1);
  EXPECT_EQ(handler.events, 1);
}

}  // namespace
