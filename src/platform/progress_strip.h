#pragma once

#include <QFrame>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessary::platform {

// How far a long task has come in bytes, with a button to stop it.
class ProgressStrip : public QFrame {
  Q_OBJECT

 public:
  explicit ProgressStrip(QWidget* parent = nullptr);

  // `done` of `total` bytes; a `total` below 0 is not known yet.
  void SetBytes(std::int64_t done, std::int64_t total);
  QPushButton* CancelButton() const { return cancel_; }
  QString Text() const;
  // The bar's share done in thousandths; -1 while the total is not known.
  int Permille() const;

 signals:
  void Cancelled();

 private:
  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* cancel_;
};

}  // namespace tessary::platform
