#pragma once

#include <QEventLoop>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tessary::platform {

// Modal results.
inline constexpr int kMrNone = 0;
inline constexpr int kMrOk = 1;
inline constexpr int kMrCancel = 2;

enum class Frame {
  kDialog,      // fixed size, title bar with a close box only
  kSizeable,    // resizable, the usual title-bar buttons
  kToolWindow,  // small title bar with a close box only, fixed size
};

// A font by face name and character height in pixels; fontconfig picks a
// look-alike when the face is missing.
QFont MakeFont(const QString& face, int pixel_height, bool bold = false);

// A top-level window of the program. Enter and Esc have no meaning of their
// own here (no default or cancel button); ShowModal runs a nested loop.
class Form : public QWidget {
  Q_OBJECT

 public:
  explicit Form(Frame frame, QWidget* owner = nullptr);

  // Screen position of the frame's top-left corner and the client size.
  void SetBounds(int left, int top, int client_width, int client_height);
  // Screen position and the outer (frame included) size; the frame's size
  // is known only once the window manager has framed the window, so the
  // client size is corrected when the window is first shown.
  void SetOuterBounds(int left, int top, int outer_width, int outer_height);
  // Outer size as the window is framed now (the client size while unframed).
  QSize OuterSize() const;

  // Shows the window modally and returns its modal result once it closes:
  // the result set with SetModalResult, or kMrCancel when it was closed
  // otherwise (close box, close()).
  int ShowModal();
  // A non-zero result closes a modal run with that result.
  void SetModalResult(int result);
  int ModalResult() const { return modal_result_; }
  bool InModalRun() const { return loop_ != nullptr; }

  // Files dropped on the window emit FilesDropped; off by default.
  void AcceptFileDrops(bool accept);

 signals:
  // The window was closed (it is hidden now).
  void Closed();
  // Local files were dropped on the window, in the order given. Emitted
  // from the queue once the drop is over, so that what it starts (a
  // message box) does not keep the program they came from waiting.
  void FilesDropped(const QStringList& paths);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void FocusFirstControl();
  void ApplyOuterSize();

  Frame frame_;
  int modal_result_ = kMrNone;
  QEventLoop* loop_ = nullptr;
  QSize outer_size_;  // wanted outer size, or invalid
};

}  // namespace tessary::platform
