#pragma once

#include "form.h"

// The session text viewer "Log".
class TForm1 : public tessary::platform::Form {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* owner = nullptr);
};

extern TForm1* Form1;
