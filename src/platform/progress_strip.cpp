#include "platform/progress_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace tessary::platform {

namespace {

QString Megabytes(std::int64_t bytes) {
  return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1);
}

}  // namespace

ProgressStrip::ProgressStrip(QWidget* parent)
    : QFrame(parent),
      label_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  label_->setTextFormat(Qt::PlainText);
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(label_);
  layout->addWidget(bar_, 1);
  layout->addWidget(cancel_);
  // Out of the tab order: the window's own controls keep theirs; Escape cancels.
  cancel_->setFocusPolicy(Qt::NoFocus);
  connect(cancel_, &QPushButton::clicked, this, &ProgressStrip::Cancelled);
  SetBytes(0, -1);
}

void ProgressStrip::SetBytes(std::int64_t done, std::int64_t total) {
  if (total < 0) {
    label_->setText(QStringLiteral("Reading: %1 MB").arg(Megabytes(done)));
    bar_->setRange(0, 0);  // busy, no end known
    return;
  }
  label_->setText(QStringLiteral("Reading: %1 of %2 MB").arg(Megabytes(done), Megabytes(total)));
  bar_->setRange(0, 1000);
  const double part =
      total == 0 ? 1.0
                 : std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  bar_->setValue(static_cast<int>(part * 1000));
}

QString ProgressStrip::Text() const { return label_->text(); }

int ProgressStrip::Permille() const { return bar_->maximum() == 0 ? -1 : bar_->value(); }

}  // namespace tessary::platform
