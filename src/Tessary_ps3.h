#pragma once

#include "form.h"

// The About window.
class TForm2 : public tessary::platform::Form {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* owner = nullptr);
};

extern TForm2* Form2;
