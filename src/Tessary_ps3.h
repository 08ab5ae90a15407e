#pragma once

#include <QLabel>

#include "platform/controls.h"
#include "platform/form.h"

// The About window: the program's picture, its title and the author's
// contact lines. Closed with its close box or Escape.
class TForm2 : public tessary::platform::Form {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* owner = nullptr);

  tessary::platform::Image* Image1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
};

extern TForm2* Form2;
