#pragma once

#include "form.h"

// The Setup dialog: edits a list of log file paths.
class TFSetup : public tessary::platform::Form {
  Q_OBJECT

 public:
  explicit TFSetup(QWidget* owner = nullptr);
};

extern TFSetup* FSetup;
