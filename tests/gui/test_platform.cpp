// The platform layer on its own: title, error box, handler guard,
// form base, controls, string grid and settings store.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

#include "app/program.h"
#include "gui_test_support.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/error_box.h"
#include "platform/form.h"
#include "platform/settings_store.h"
#include "platform/string_grid.h"

using namespace tessary;
using namespace tessary::platform;
using tessary::test::ModalAnswerer;

// The program's title "Tessary" (the executable's name is lower case).
TEST(Title, IsTheApplicationName) {
  EXPECT_EQ(Application::Title(), QStringLiteral("Tessary"));
  EXPECT_EQ(Application::Title(), QCoreApplication::applicationName());
}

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
  SetErrorFormatter([](const tessary::Error& e) { return QStringLiteral("[%1]").arg(e.what()); });
  const QString formatted = ErrorBoxText(error);
  SetErrorFormatter(nullptr);  // the default: the message as UTF-8
  const QString plain = ErrorBoxText(tessary::Error::Other("\xD0\xB6"));
  app::SetUpProgram();  // the program's own, as the other tests have it
  EXPECT_EQ(formatted, QStringLiteral("[as set]."));
  EXPECT_EQ(plain, QStringLiteral("ж."));
}

TEST(ErrorBox, StopIconOkCaptionAndPlainText) {
  const QString hostile = QStringLiteral("<img src=/etc/passwd> <b>bold</b>");
  const std::unique_ptr<QMessageBox> box(NewErrorBox(hostile));
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Tessary"));
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_TRUE(box->informativeText().isEmpty());
  // The label the user sees shows the text literally.
  bool found = false;
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (label->text() == hostile) {
      found = true;
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }
  EXPECT_TRUE(found);
}

TEST(Guard, ShowsEveryKindOfErrorAndStopsIt) {
  ModalAnswerer answerer;
  bool after = false;
  Guard([&] {
    throw tessary::Error::CannotOpen("");
    after = true;
  });
  Guard([] { throw std::runtime_error("plain failure"); });
  Guard([] { throw 42; });
  Guard([] {});  // no error, no box
  EXPECT_FALSE(after);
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

class Thrower : public QObject {
 public:
  QObject* sender_seen = nullptr;
  int calls = 0;
  void Handler(QObject* Sender) {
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
  ConnectHandler(&button, &QPushButton::clicked, &receiver, &Thrower::Handler);
  button.click();
  button.click();
  EXPECT_EQ(receiver.calls, 2);
  EXPECT_EQ(receiver.sender_seen, &button);
  EXPECT_EQ(answerer.Texts(),
            QStringList({QStringLiteral("broken 'x'"), QStringLiteral("broken 'x'")}));
}

TEST(Form, ModalResults) {
  Form form(Frame::kDialog);
  form.SetBounds(10, 20, 100, 50);
  // Closed by the close box (or close()): Cancel.
  QTimer::singleShot(0, &form, [&] { form.close(); });
  EXPECT_EQ(form.ShowModal(), kMrCancel);
  EXPECT_FALSE(form.isVisible());
  QTimer::singleShot(0, &form, [&] { form.SetModalResult(kMrOk); });
  EXPECT_EQ(form.ShowModal(), kMrOk);
  QTimer::singleShot(0, &form, [&] { form.SetModalResult(kMrCancel); });
  EXPECT_EQ(form.ShowModal(), kMrCancel);
}

TEST(Form, FramesSizesAndPositions) {
  Form dialog(Frame::kDialog);
  dialog.SetBounds(153, 131, 322, 169);
  EXPECT_EQ(dialog.pos(), QPoint(153, 131));
  EXPECT_EQ(dialog.size(), QSize(322, 169));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // cannot be resized
  const Qt::WindowFlags flags = dialog.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

  Form tool(Frame::kToolWindow);
  tool.SetBounds(192, 110, 373, 91);
  EXPECT_EQ(tool.windowType(), Qt::Tool);
  EXPECT_EQ(tool.minimumSize(), tool.maximumSize());

  Form sizeable(Frame::kSizeable);
  sizeable.SetOuterBounds(228, 160, 498, 287);
  EXPECT_EQ(sizeable.pos(), QPoint(228, 160));
  EXPECT_NE(sizeable.minimumSize(), sizeable.maximumSize());
  sizeable.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(sizeable.OuterSize(), QSize(498, 287));
}

TEST(Form, FocusGoesToTheFirstControlInTabOrder) {
  Form form(Frame::kDialog);
  form.SetBounds(0, 0, 200, 100);
  // Not focusable: a label and a disabled button come first in the chain.
  auto* label = new QLabel(QStringLiteral("no focus"), &form);
  auto* disabled = new Button(QStringLiteral("disabled"), &form);
  disabled->setEnabled(false);
  auto* first = new Button(QStringLiteral("first"), &form);
  auto* second = new Button(QStringLiteral("second"), &form);
  Q_UNUSED(label);
  Q_UNUSED(second);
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
    chosen = form.focusWidget();
    active = QTest::qWaitForWindowActive(&form, 20000);
    focused = QApplication::focusWidget();
    form.close();
  });
  form.ShowModal();
  EXPECT_EQ(chosen, first) << qPrintable(name(chosen));  // chosen as it shows
  ASSERT_TRUE(active);
  EXPECT_EQ(focused, first) << qPrintable(name(focused));
}

TEST(Button, EnterPressesTheFocusedButtonOnly) {
  Form form(Frame::kDialog);
  auto* one = new Button(QStringLiteral("one"), &form);
  auto* two = new Button(QStringLiteral("two"), &form);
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
  EXPECT_EQ(two_spy.count(), 3);
  EXPECT_FALSE(one->isDefault() || one->autoDefault() || two->isDefault() || two->autoDefault());
}

TEST(ComboBox, UserPicksAreActivationsCodeSetsAreNot) {
  ComboBox combo(13);
  QSignalSpy activated(&combo, &QComboBox::activated);
  combo.AddItem(QStringLiteral("first"));
  EXPECT_EQ(combo.currentIndex(), -1);  // adding selects nothing
  combo.AddItem(QStringLiteral("second"));
  combo.setCurrentIndex(0);
  combo.setCurrentIndex(1);
  EXPECT_EQ(activated.count(), 0);
  combo.show();
  combo.setFocus();
  QTest::keyClick(&combo, Qt::Key_Up);  // the user picks "first"
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.front().front().toInt(), 0);
  EXPECT_FALSE(combo.isEditable());
  ComboBox empty(13);
  empty.setCurrentIndex(0);
  EXPECT_EQ(empty.currentIndex(), -1);
}

TEST(ComboBox, PopupRowsAreTheItemHeight) {
  for (const int height : {13, 17}) {
    SCOPED_TRACE(height);
    ComboBox combo(height);
    combo.setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
    combo.setGeometry(49, 275, 129, 21);
    for (const char* entry : {"/logs/first.log", "second.log", "\xD0\xB6\xD1\x83\xD1\x80.log"}) {
      combo.AddItem(QString::fromUtf8(entry));
    }
    combo.show();
    combo.showPopup();
    QAbstractItemView* list = combo.view();
    for (int row = 0; row < combo.count(); ++row) {
      const QRect rect = list->visualRect(list->model()->index(row, 0));
      EXPECT_EQ(rect.top(), row * height) << row;
      EXPECT_EQ(rect.height(), height) << row;
    }
    // The popup holds the rows and no more.
    EXPECT_LE(list->viewport()->height(), combo.count() * height + 2);
    combo.hidePopup();
  }
}

TEST(Image, ClickEmitsClicked) {
  Image image;
  image.resize(37, 33);
  image.show();
  QSignalSpy clicked(&image, &Image::Clicked);
  QTest::mouseClick(&image, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseClick(&image, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(clicked.count(), 1);
}
