#pragma once

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/edit_controls.h"
#include "platform/form.h"

// The Setup dialog: edits a list of log file paths. Its caller fills
// ListBox1 before showing it and takes the entries when it returns OK.
// Escape is "Cancel".
class TFSetup : public tessary::platform::Form {
  Q_OBJECT

 public:
  explicit TFSetup(QWidget* owner = nullptr);

  tessary::platform::Edit* Edit1;
  tessary::platform::ListBox* ListBox1;
  tessary::platform::Button* Button1;
  tessary::platform::Button* Button2;
  tessary::platform::Button* Button3;
  tessary::platform::Button* Button4;
  tessary::platform::OpenDialog OpenDialog1;
  tessary::platform::SpeedButton* SpeedButton1;

  void Button1Click(QObject* Sender);
  void Button4Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  void SpeedButton1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
};

extern TFSetup* FSetup;
