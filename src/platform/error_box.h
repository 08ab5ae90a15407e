#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <exception>
#include <string>
#include <utility>

#include "core/error.h"

class QMessageBox;

namespace tessary::platform {

// The text of the standard error box for a message of 8-bit text: a full
// stop is appended when the message is not empty and its last byte sorts
// above "." as an unsigned byte. "Cannot open file <path>" shows the path
// in the file-name encoding (as the user typed it); any other text is
// shown in the log code page.
QString ErrorBoxText(const std::string& message);

// The box itself, built but not shown: stop icon, OK, caption = the
// application title, plain text.
QMessageBox* NewErrorBox(const QString& text);
// Shows the box modally and returns when the user closes it.
void ShowErrorBox(const QString& text);

// Runs `work`; any error it raises is shown in the standard error box and
// goes no further: no exception ever reaches Qt's event loop.
template <class Work>
void Guard(Work&& work) noexcept {
  try {
    try {
      std::forward<Work>(work)();
    } catch (const tessary::Error& e) {
      ShowErrorBox(ErrorBoxText(e.what()));
    } catch (const std::exception& e) {
      ShowErrorBox(ErrorBoxText(e.what()));
    } catch (...) {
      ShowErrorBox(QStringLiteral("Unknown error."));
    }
  } catch (...) {
    // Showing the box failed (out of memory): nothing more can be done.
  }
}

// Connects a signal to a handler `void Receiver::Handler(QObject* Sender)`
// through Guard. Every window handler is connected this way.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection ConnectHandler(Sender* sender, Signal signal, Receiver* receiver,
                                       void (Receiver::*handler)(QObject*)) {
  return QObject::connect(sender, signal, receiver, [sender, receiver, handler](auto&&...) {
    Guard([&] { (receiver->*handler)(sender); });
  });
}

}  // namespace tessary::platform
