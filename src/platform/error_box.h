#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

#include "core/error.h"

class QMessageBox;

namespace tessary::platform {

// How an error reads in the standard error box. Until the program sets its
// own, the message is taken as UTF-8 text.
using ErrorFormatter = std::function<QString(const tessary::Error&)>;
// An empty formatter puts the default back.
void SetErrorFormatter(ErrorFormatter formatter);

// The text of the standard error box: the message with a full stop
// appended when it is not empty and its last character sorts above "."
// (one ending in a letter of any alphabet or a digit gets one; one ending
// in an apostrophe, a closing parenthesis, a blank or a full stop does not).
QString ErrorBoxText(const QString& message);
// The same for an error, its message by the formatter.
QString ErrorBoxText(const tessary::Error& error);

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
      ShowErrorBox(ErrorBoxText(e));
    } catch (const std::exception& e) {
      ShowErrorBox(ErrorBoxText(tessary::Error::Other(e.what())));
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
