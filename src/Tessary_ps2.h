#pragma once

#include <QString>
#include <string_view>

#include "platform/controls.h"
#include "platform/form.h"
#include "platform/memo.h"

// The session text viewer "Log": a session's raw text above a full-width
// "CLOSE" button. Escape closes it too.
class TForm1 : public tessary::platform::Form {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* owner = nullptr);

  tessary::platform::Button* Button1;
  tessary::platform::Memo* Memo1;

  void Button1Click(QObject* Sender);
  // Lays the controls out for the window's client size.
  void FormResize(QObject* Sender);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

extern TForm1* Form1;
