#include "platform/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QHash>
#include <QMimeData>
#include <QPalette>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace tessary::platform {

QFont MakeFont(const QString& face, int pixel_height, bool bold) {
  QFont font(face);
  // Debian's URW fonts have metric look-alikes of the classic faces; other
  // faces are left to fontconfig's substitution.
  static const QHash<QString, QString> kLookAlike = {
      {QStringLiteral("MS Sans Serif"), QStringLiteral("Nimbus Sans")},
      {QStringLiteral("Palatino Linotype"), QStringLiteral("P052")},
      {QStringLiteral("Courier"), QStringLiteral("Nimbus Mono PS")},
  };
  if (const auto it = kLookAlike.constFind(face); it != kLookAlike.cend()) {
    font.setFamilies({face, it.value()});
  }
  font.setPixelSize(pixel_height);
  font.setBold(bold);
  return font;
}

namespace {

Qt::WindowFlags FlagsFor(Frame frame) {
  switch (frame) {
    case Frame::kDialog:
      return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    case Frame::kToolWindow:
      return Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    case Frame::kSizeable:
      break;
  }
  return Qt::Window;
}

// The local files among the dropped data's URLs; other URLs are no files
// of this machine and are left out.
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files << url.toLocalFile();
  }
  return files;
}

}  // namespace

Form::Form(Frame frame, QWidget* owner) : QWidget(owner, FlagsFor(frame)), frame_(frame) {
  setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

void Form::SetBounds(int left, int top, int client_width, int client_height) {
  outer_size_ = QSize();
  move(left, top);
  if (frame_ == Frame::kSizeable) {
    resize(client_width, client_height);
  } else {
    setFixedSize(client_width, client_height);
  }
}

void Form::SetOuterBounds(int left, int top, int outer_width, int outer_height) {
  move(left, top);
  outer_size_ = QSize(outer_width, outer_height);
  ApplyOuterSize();
}

QSize Form::OuterSize() const { return frameGeometry().size(); }

void Form::ApplyOuterSize() {
  if (!outer_size_.isValid()) return;
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize client = outer_size_ - frame;
  if (frame_ == Frame::kSizeable) {
    resize(client);
  } else {
    setFixedSize(client);
  }
}

void Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The control is chosen as the window shows; the window system hands it
  // the focus once it activates the window, which may come much later.
  FocusFirstControl();
  if (outer_size_.isValid()) {
    // The window manager frames the window after it is mapped.
    QTimer::singleShot(0, this, [this] {
      ApplyOuterSize();
      outer_size_ = QSize();
    });
  }
}

int Form::ShowModal() {
  if (loop_ != nullptr) return kMrNone;
  modal_result_ = kMrNone;
  QEventLoop loop;
  loop_ = &loop;
  const auto done = qScopeGuard([this] { loop_ = nullptr; });
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  if (isVisible()) loop.exec(QEventLoop::DialogExec);
  hide();
  setWindowModality(Qt::NonModal);
  if (modal_result_ == kMrNone) modal_result_ = kMrCancel;
  return modal_result_;
}

void Form::SetModalResult(int result) {
  modal_result_ = result;
  if (result != kMrNone && loop_ != nullptr) close();
}

void Form::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (!event->isAccepted()) return;
  if (loop_ != nullptr) {
    if (modal_result_ == kMrNone) modal_result_ = kMrCancel;
    loop_->exit();
  }
  emit Closed();
}

bool Form::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Again on activation: the control chosen at the show may be disabled or
  // hidden by now.
  if (event->type() == QEvent::WindowActivate) FocusFirstControl();
  return handled;
}

void Form::FocusFirstControl() {
  // A control that held the focus gets it back from Qt itself.
  const QWidget* focus = focusWidget();
  if (focus != nullptr && focus != this && focus->isVisibleTo(this) && focus->isEnabled()) return;
  // The first control in tab order that can take the focus.
  for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
    if (w->window() == this && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) &&
        w->isEnabled()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void Form::AcceptFileDrops(bool accept) { setAcceptDrops(accept); }

void Form::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFiles(event->mimeData());
  if (files.isEmpty()) return;
  event->acceptProposedAction();
  QMetaObject::invokeMethod(
      this, [this, files] { emit FilesDropped(files); }, Qt::QueuedConnection);
}

}  // namespace tessary::platform
