// The platform layer on its own: title, error box, handler guard,
// form base, controls, string grid and settings store.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include "app/program.h"
#include "gui_test_support.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/edit_controls.h"
#include "platform/error_box.h"
#include "platform/form.h"
#include "platform/settings_store.h"
#include "platform/string_grid.h"

using namespace tessary;
using namespace tessary::platform;
using tessary::test::ModalAnswerer;

// The program's title "Tessary" (the executable's name is lower case).
TEST(Title, IsTheApplicationName) {
  // The literal pins the capitalised spelling, and the next check ties Title() to Qt's application
  // name, so changing one without the other fails here.
  EXPECT_EQ(Application::Title(), QStringLiteral("Tessary"));
  EXPECT_EQ(Application::Title(), QCoreApplication::applicationName());
}

// The desktop matches the windows to the desktop entry by this name.
TEST(Title, TheDesktopFileNameIsTheDesktopEntrys) {
  // The name carries no suffix. The check below adds ".desktop" and looks in the source tree's res
  // folder, so renaming either the entry or the name means renaming both.
  const QString name = QGuiApplication::desktopFileName();
  EXPECT_EQ(name, QStringLiteral("org.example.Tessary"));
  EXPECT_TRUE(QFileInfo::exists(QStringLiteral(TESSARY_SOURCE_DIR "/res/") + name +
                                QStringLiteral(".desktop")));
}

// The table describes a comparison of the last character with '.', which is 0x2E: ')' at 0x29 and
// '-' at 0x2D get nothing, '/' at 0x2F and '9' at 0x39 get a full stop. A message that already
// ends in '.' is equal and stays as it is, and an empty one stays empty.
TEST(ErrorBoxText, FullStopByTheLastCharacter) {
  const struct {
    const char* message;  // UTF-8
    const char* shown;
  } cases[] = {
      {"", ""},
      {"Cannot open file ", "Cannot open file "},  // ends in a blank
      {"Invalid data type for 'Log1'", "Invalid data type for 'Log1'"},
      {"closed (x)", "closed (x)"},
      {"done.", "done."},
      {"minus-", "minus-"},  // '-' sorts below '.', '/' above
      {"path/", "path/."},
      {"Log 9", "Log 9."},
      {"end я", "end я."},  // a letter of any alphabet
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
  }
}

TEST(ErrorBoxText, AnErrorThroughTheFormatter) {
  const tessary::Error error = tessary::Error::Other("as set");
  // The formatter is shared by the whole process. It adds brackets, so the result shows whether it
  // was used, and its ']' sorts above '.', so the full stop rule must still apply to what it
  // returns.
  SetErrorFormatter([](const tessary::Error& e) { return QStringLiteral("[%1]").arg(e.what()); });
  const QString formatted = ErrorBoxText(error);
  SetErrorFormatter(nullptr);  // the default: the message as UTF-8
  // The two bytes are the UTF-8 form of one Cyrillic letter. Read byte by byte as Latin-1 they
  // would come out as two wrong characters.
  const QString plain = ErrorBoxText(tessary::Error::Other("\xD0\xB6"));
  // Both texts are already computed here, so the shared formatter can be put back before the
  // checks. Without this call, later tests in the same process would get the default one.
  app::SetUpProgram();  // the program's own, as the other tests have it
  EXPECT_EQ(formatted, QStringLiteral("[as set]."));
  EXPECT_EQ(plain, QStringLiteral("ж."));
}

TEST(ErrorBox, StopIconOkCaptionAndPlainText) {
  // Text with tags is what Qt's automatic format detection would take for rich text, so it shows
  // whether the box really forces plain text.
  const QString hostile = QStringLiteral("<img src=/etc/passwd> <b>bold</b>");
  // The caller owns the box that NewErrorBox returns. It is inspected without being shown, so
  // nothing blocks here.
  const std::unique_ptr<QMessageBox> box(NewErrorBox(hostile));
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Tessary"));
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_TRUE(box->informativeText().isEmpty());
  // The label the user sees shows the text literally.
  bool found = false;
  // QMessageBox builds its labels itself, so they are looked up among its children. Other labels,
  // such as the icon's, are passed over by comparing the text.
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (label->text() == hostile) {
      found = true;
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  // Without this check the loop would also pass when no label carried the message.
  EXPECT_TRUE(found);
}

TEST(Guard, ShowsEveryKindOfErrorAndStopsIt) {
  // It has to exist before the first Guard call, because the texts and box properties checked
  // below are what it recorded.
  ModalAnswerer answerer;
  bool after = false;
  Guard([&] {
    // An empty file name leaves the message "Cannot open file " ending in a blank, which gets no
    // full stop.
    throw tessary::Error::CannotOpen("");
    after = true;
  });
  Guard([] { throw std::runtime_error("plain failure"); });
  // An int is neither the program's Error nor a std::exception and carries no message, so a fixed
  // text stands in for it.
  Guard([] { throw 42; });
  Guard([] {});  // no error, no box
  EXPECT_FALSE(after);
  // The list is in call order. Three entries for four Guard calls also prove that the handler
  // without an error brought up no box.
  EXPECT_EQ(answerer.Texts(),
            QStringList({QStringLiteral("Cannot open file "), QStringLiteral("plain failure."),
                         QStringLiteral("Unknown error.")}));
  for (const auto& seen : answerer.Seen()) {
    EXPECT_EQ(seen.caption, QStringLiteral("Tessary"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.text_format, Qt::PlainText);
  }
}

namespace {

// A receiver whose handler notes the call and then throws. It needs no Q_OBJECT, since the handler
// is connected by member pointer and not by name.
class Thrower : public QObject {
 public:
  QObject* sender_seen = nullptr;
  int calls = 0;
  void Handler(QObject* Sender) {
    // Noted before the throw, otherwise the test could not tell a handler that failed from one
    // that did not run.
    sender_seen = Sender;
    ++calls;
    throw tessary::Error::Other("broken 'x'");
  }
};

}  // namespace

TEST(ConnectHandler, PassesTheSenderAndKeepsErrorsFromTheLoop) {
  ModalAnswerer answerer;
  Button button(QStringLiteral("Go"));
  Thrower receiver;
  // Qt does not support exceptions that pass through its signal delivery, so the error has to be
  // caught between the signal and the handler.
  ConnectHandler(&button, &QPushButton::clicked, &receiver, &Thrower::Handler);
  // click() emits at once, so the handler has finished when it returns. The second click shows
  // that the connection outlives an error.
  button.click();
  button.click();
  EXPECT_EQ(receiver.calls, 2);
  EXPECT_EQ(receiver.sender_seen, &button);
  EXPECT_EQ(answerer.Texts(),
            QStringList({QStringLiteral("broken 'x'"), QStringLiteral("broken 'x'")}));
}

TEST(Form, ModalResults) {
  // One form serves all three runs, so each ShowModal has to return the result of its own run and
  // not that of the run before.
  Form form(Frame::kDialog);
  form.SetBounds(10, 20, 100, 50);
  // Closed by the close box (or close()): Cancel.
  QTimer::singleShot(0, &form, [&] { form.close(); });
  EXPECT_EQ(form.ShowModal(), kMrCancel);
  EXPECT_FALSE(form.isVisible());
  // ShowModal blocks until the form is done, so the action is queued first and runs once the modal
  // loop takes events.
  QTimer::singleShot(0, &form, [&] { form.SetModalResult(kMrOk); });
  EXPECT_EQ(form.ShowModal(), kMrOk);
  QTimer::singleShot(0, &form, [&] { form.SetModalResult(kMrCancel); });
  EXPECT_EQ(form.ShowModal(), kMrCancel);
}

TEST(Form, FramesSizesAndPositions) {
  Form dialog(Frame::kDialog);
  dialog.SetBounds(153, 131, 322, 169);
  // Position and size are read before the form is shown, so SetBounds must take effect at once.
  EXPECT_EQ(dialog.pos(), QPoint(153, 131));
  EXPECT_EQ(dialog.size(), QSize(322, 169));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // cannot be resized
  const Qt::WindowFlags flags = dialog.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  Form tool(Frame::kToolWindow);
  tool.SetBounds(192, 110, 373, 91);
  // windowType() keeps just the type bits of the flags, so the comparison is not disturbed by the
  // button hints.
  EXPECT_EQ(tool.windowType(), Qt::Tool);
  EXPECT_EQ(tool.minimumSize(), tool.maximumSize());

  Form sizeable(Frame::kSizeable);
  sizeable.SetOuterBounds(228, 160, 498, 287);
  EXPECT_EQ(sizeable.pos(), QPoint(228, 160));
  EXPECT_NE(sizeable.minimumSize(), sizeable.maximumSize());
  sizeable.show();
  // The size of the window frame is known only once the window is up, so the outer size is read
  // after show() and a pass of the event queue.
  QCoreApplication::processEvents();
  EXPECT_EQ(sizeable.OuterSize(), QSize(498, 287));
}

TEST(Form, FocusGoesToTheFirstControlInTabOrder) {
  Form form(Frame::kDialog);
  form.SetBounds(0, 0, 200, 100);
  // Not focusable: a label and a disabled button come first in the chain.
  auto* label = new QLabel(QStringLiteral("no focus"), &form);
  // Children join the tab chain in the order they are created, so this button stands before
  // "first" and must be skipped because it is disabled.
  auto* disabled = new Button(QStringLiteral("disabled"), &form);
  disabled->setEnabled(false);
  auto* first = new Button(QStringLiteral("first"), &form);
  auto* second = new Button(QStringLiteral("second"), &form);
  Q_UNUSED(label);
  Q_UNUSED(second);
  // Turns a widget into a readable name for the failure messages: a button gives its text, another
  // widget its class name.
  const auto name = [](const QWidget* w) -> QString {
    if (w == nullptr) return QStringLiteral("none");
    if (const auto* button = qobject_cast<const QPushButton*>(w)) return button->text();
    return QString::fromLatin1(w->metaObject()->className());
  };
  QWidget* chosen = nullptr;
  bool active = false;
  QWidget* focused = nullptr;
  // Looked at from within the modal run. The window system activates the
  // window from its queue, in its own time: wait for that, not for a while.
  QTimer::singleShot(0, &form, [&] {
    // The form's own focusWidget() is set even while the window is inactive.
    // QApplication::focusWidget() below needs the active window, so the two are read separately.
    chosen = form.focusWidget();
    // The 20000 ms are an upper limit; the wait ends as soon as the window is active.
    active = QTest::qWaitForWindowActive(&form, 20000);
    focused = QApplication::focusWidget();
    // Ends the modal run; without it ShowModal below would not return.
    form.close();
  });
  form.ShowModal();
  EXPECT_EQ(chosen, first) << qPrintable(name(chosen));  // chosen as it shows
  // If the window did not become active, the application's focus widget says nothing about the
  // form, so the test stops here.
  ASSERT_TRUE(active);
  EXPECT_EQ(focused, first) << qPrintable(name(focused));
}

TEST(Button, EnterPressesTheFocusedButtonOnly) {
  Form form(Frame::kDialog);
  auto* one = new Button(QStringLiteral("one"), &form);
  auto* two = new Button(QStringLiteral("two"), &form);
  // Moved below the first button, since both would otherwise lie at the form's top left corner.
  two->move(0, 30);
  form.show();
  QSignalSpy one_spy(one, &QPushButton::clicked);
  QSignalSpy two_spy(two, &QPushButton::clicked);
  two->setFocus();
  QTest::keyClick(two, Qt::Key_Return);
  QTest::keyClick(two, Qt::Key_Enter);
  QTest::keyClick(two, Qt::Key_Enter, Qt::KeypadModifier);  // the keypad's Enter
  QTest::keyClick(two, Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(one_spy.count(), 0);
  // Return, Enter and the keypad's Enter make three clicks. Control with Return adds none, nor
  // does Escape sent to the form.
  EXPECT_EQ(two_spy.count(), 3);
  // A default or auto-default button can take Enter for the whole dialog, so both properties must
  // be off for Enter to belong to the focus.
  EXPECT_FALSE(one->isDefault() || one->autoDefault() || two->isDefault() || two->autoDefault());
}

TEST(ComboBox, UserPicksAreActivationsCodeSetsAreNot) {
  ComboBox combo(13);
  QSignalSpy activated(&combo, &QComboBox::activated);
  combo.AddItem(QStringLiteral("first"));
  // A plain QComboBox makes the first item added to an empty list current; this one must stay at
  // -1.
  EXPECT_EQ(combo.currentIndex(), -1);  // adding selects nothing
  combo.AddItem(QStringLiteral("second"));
  combo.setCurrentIndex(0);
  combo.setCurrentIndex(1);
  EXPECT_EQ(activated.count(), 0);
  combo.show();
  combo.setFocus();
  // The current row is 1, so one step up lands on row 0, which is the index the signal must carry.
  QTest::keyClick(&combo, Qt::Key_Up);  // the user picks "first"
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.front().front().toInt(), 0);
  EXPECT_FALSE(combo.isEditable());
  ComboBox empty(13);
  // No row 0 exists in an empty box, so the index stays at -1.
  empty.setCurrentIndex(0);
  EXPECT_EQ(empty.currentIndex(), -1);
}

TEST(ComboBox, PopupRowsAreTheItemHeight) {
  // Two heights with the same font show that the rows follow the constructor's argument and not
  // the font's line height.
  for (const int height : {13, 17}) {
    SCOPED_TRACE(height);
    ComboBox combo(height);
    combo.setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
    combo.setGeometry(49, 275, 129, 21);
    // The last entry is Cyrillic in UTF-8. Such text may be drawn from a substitute font with
    // other metrics, and its row must still have the given height.
    for (const char* entry : {"/logs/first.log", "second.log", "\xD0\xB6\xD1\x83\xD1\x80.log"}) {
      combo.AddItem(QString::fromUtf8(entry));
    }
    combo.show();
    combo.showPopup();
    QAbstractItemView* list = combo.view();
    for (int row = 0; row < combo.count(); ++row) {
      // The rectangle is relative to the viewport, so with a height of 17 row 2 must start at 34.
      const QRect rect = list->visualRect(list->model()->index(row, 0));
      EXPECT_EQ(rect.top(), row * height) << row;
      EXPECT_EQ(rect.height(), height) << row;
    }
    // The popup holds the rows and no more.
    EXPECT_LE(list->viewport()->height(), combo.count() * height + 2);
    combo.hidePopup();
  }
}

// A path longer than the 129 px drop-down shows the start of its folder
// and its file name whole; a file name too long for that keeps its start
// and its end; a short path shows whole. What is painted is that text: the
// same pixels as a box whose entry is the shortened text.
TEST(ComboBox, LongPathsKeepTheirFileNames) {
  const struct {
    const char* path;
    bool shortened;
    bool name_whole;
  } cases[] = {
      {"/var/log/sessions/2003/april/node-3/sessions.log", true, true},
      {"C:\\logs\\sessions\\2003\\april\\node-3\\sessions.log", true, true},
      {"/\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB\xD1\x8B/"
       "\xD1\x81\xD0\xB5\xD0\xB0\xD0\xBD\xD1\x81\xD1\x8B/2003/"
       "\xD1\x83\xD0\xB7\xD0\xB5\xD0\xBB-3.log",
       true, true},
      {"/logs/a-file-name-far-too-long-for-the-box-to-show-whole.log", true, false},
      {"/a.log", false, true},
  };
  // Builds a shown box with the entry as its second item and makes it current. Both boxes of the
  // pixel comparison come from here, so they differ in nothing but that entry.
  const auto make = [](const QString& entry) {
    auto combo = std::make_unique<ComboBox>(13);
    combo->setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
    combo->setGeometry(49, 275, 129, 21);
    combo->AddItem(QStringLiteral("other.log"));
    combo->AddItem(entry);
    combo->setCurrentIndex(1);
    combo->show();
    return combo;
  };
  for (const auto& c : cases) {
    const QString path = QString::fromUtf8(c.path);
    SCOPED_TRACE(path.toStdString());
    const auto combo = make(path);
    const QString shown = combo->DisplayedText();
    // Takes the part after the last slash of either kind, so a path with backslashes yields its
    // file name on every platform.
    const QString name = path.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    EXPECT_EQ(combo->itemText(1), path);  // the text itself is kept
    EXPECT_EQ(combo->toolTip(), path);
    EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), path);
    if (!c.shortened) {
      EXPECT_EQ(shown, path);
      continue;
    }
    // Exactly one ellipsis (U+2026) makes the split into head and tail below unambiguous.
    ASSERT_EQ(shown.count(QChar(0x2026)), 1) << shown.toStdString();
    const QString head = shown.section(QChar(0x2026), 0, 0);
    const QString tail = shown.section(QChar(0x2026), 1);
    EXPECT_GE(head.size(), 3);
    EXPECT_TRUE(path.startsWith(head));
    EXPECT_TRUE(path.endsWith(tail));
    // Compared in both directions: the tail must be exactly the file name where it fits, and must
    // differ from it where it does not.
    EXPECT_EQ(tail == name, c.name_whole) << shown.toStdString();
    EXPECT_GE(tail.size(), 3);
    EXPECT_LE(combo->fontMetrics().horizontalAdvance(shown), 129);
    // A text that is already shortened must pass through unchanged, otherwise the two pictures
    // could not be compared.
    const auto as_shown = make(shown);
    EXPECT_EQ(as_shown->DisplayedText(), shown);
    EXPECT_EQ(combo->grab().toImage(), as_shown->grab().toImage());
  }
  const auto combo = make(QString::fromUtf8(cases[0].path));
  // The tool tip follows the current item and must not keep the long path.
  combo->setCurrentIndex(0);
  EXPECT_EQ(combo->toolTip(), QStringLiteral("other.log"));
  combo->clear();
  EXPECT_TRUE(combo->toolTip().isEmpty());
}

TEST(ElidePath, ShortensTheFolderFirst) {
  const QFont font = MakeFont(QStringLiteral("MS Sans Serif"), 11);
  const QFontMetrics metrics(font);
  const QString path = QStringLiteral("/var/log/sessions/node-3/sessions.log");
  // Widths are measured and not written as numbers, because the font found differs between
  // machines.
  const int whole = metrics.horizontalAdvance(path);
  const int name = metrics.horizontalAdvance(QStringLiteral("sessions.log"));
  const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
  EXPECT_EQ(ElidePath(path, metrics, whole), path);
  // One pixel too few, room for a little of the folder, and no room for it at all. In the last
  // case the part before the ellipsis is empty, and the startsWith check still holds.
  for (const int width : {whole - 1, name + ellipsis + 20, name + ellipsis}) {
    SCOPED_TRACE(width);
    const QString shown = ElidePath(path, metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(shown), width);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026) + QStringLiteral("sessions.log")))
        << shown.toStdString();
    EXPECT_TRUE(path.startsWith(shown.section(QChar(0x2026), 0, 0)));
  }
  // No room for the name whole: the middle of all of it goes.
  const QString narrow = ElidePath(path, metrics, name - 1);
  // One pixel less than the file name needs, so even without a folder it cannot stay whole.
  EXPECT_LE(metrics.horizontalAdvance(narrow), name - 1);
  EXPECT_TRUE(narrow.contains(QChar(0x2026)));
  EXPECT_FALSE(narrow.endsWith(QStringLiteral("sessions.log")));
  EXPECT_TRUE(narrow.endsWith(QStringLiteral("log")));
  // Nothing to split off.
  EXPECT_EQ(ElidePath(QStringLiteral("sessions-of-node-3.log"), metrics, 60),
            metrics.elidedText(QStringLiteral("sessions-of-node-3.log"), Qt::ElideMiddle, 60));
}

// The Setup dialog's list: the same shortening, painted as such.
TEST(ListBox, LongPathsKeepTheirFileNames) {
  // initViewItemOption is protected in Qt's views, so a derived class is needed to ask for the
  // option the list paints with.
  struct Open : ListBox {
    Open() : ListBox(13) {
      setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
      setGeometry(8, 40, 201, 121);
    }
    QString Shown(int row) {
      QStyleOptionViewItem option;
      initViewItemOption(&option);
      // initViewItemOption does not fill in the item's rectangle, which sets the width for the
      // shortening, so it is taken from the view.
      option.rect = visualRect(model()->index(row, 0));
      // Relies on the list having a PathDelegate as its item delegate.
      return dynamic_cast<PathDelegate*>(itemDelegate())
          ->DisplayedText(option, model()->index(row, 0));
    }
  };
  const QString path = QStringLiteral("/var/log/sessions/2003/april/node-3/sessions-final.log");
  Open list;
  list.AddItem(path);
  list.show();
  // The row's rectangle and the picture depend on the finished layout, so the window has to be up
  // first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  const QString shown = list.Shown(0);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026) + QStringLiteral("sessions-final.log")))
      << shown.toStdString();
  EXPECT_TRUE(path.startsWith(shown.section(QChar(0x2026), 0, 0)));
  EXPECT_EQ(list.item(0)->toolTip(), path);
  // The list hands back the full path; the shortening affects the display alone.
  EXPECT_EQ(list.Items(), QStringList({path}));
  Open as_shown;
  as_shown.AddItem(shown);
  as_shown.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&as_shown));
  EXPECT_EQ(as_shown.Shown(0), shown);
  EXPECT_EQ(list.grab().toImage(), as_shown.grab().toImage());
}

// Local files dropped on a form that takes them come out in order, once
// the drop is over; other URLs are no files.
TEST(Form, DroppedLocalFilesAreEmittedAfterTheDrop) {
  Form form(Frame::kDialog);
  form.resize(200, 100);
  form.AcceptFileDrops(true);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QSignalSpy dropped(&form, &Form::FilesDropped);
  const struct {
    const char* what;
    QList<QUrl> urls;
    bool accepted;
    QStringList files;
  } cases[] = {
      {"two files",
       {QUrl::fromLocalFile(QStringLiteral("/tmp/b.log")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/a b.log"))},
       true,
       {QStringLiteral("/tmp/b.log"), QStringLiteral("/tmp/a b.log")}},
      {"a file among web pages",
       {QUrl(QStringLiteral("https://example.org/x.log")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/c.log"))},
       true,
       {QStringLiteral("/tmp/c.log")}},
      {"only web pages", {QUrl(QStringLiteral("https://example.org/x.log"))}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The spy lives through all cases, so emissions of the case before are dropped.
    dropped.clear();
    QMimeData data;
    data.setUrls(c.urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent even when the drag was refused, so a drop of web pages alone must emit nothing by
    // itself. sendEvent returns after the form has handled the event, so a signal emitted directly
    // would already be counted on the next line.
    QApplication::sendEvent(&form, &drop);
    EXPECT_EQ(dropped.count(), 0);  // not while the drop runs
    QCoreApplication::processEvents();
    if (c.files.isEmpty()) {
      EXPECT_EQ(dropped.count(), 0);
    } else {
      // One signal carries the whole list; two files do not make two signals.
      ASSERT_EQ(dropped.count(), 1);
      EXPECT_EQ(dropped.front().front().toStringList(), c.files);
    }
  }
  Form other(Frame::kDialog);
  // A form takes no drops until AcceptFileDrops is called.
  EXPECT_FALSE(other.acceptDrops());
}

TEST(Image, ClickEmitsClicked) {
  Image image;
  image.resize(37, 33);
  image.show();
  QSignalSpy clicked(&image, &Image::Clicked);
  QTest::mouseClick(&image, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  // The right button must not count, so the two clicks leave a single signal.
  QTest::mouseClick(&image, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(clicked.count(), 1);
}
