// The About window: a tool window with a close box only, the program's
// picture and three lines of plain text inside it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include "Tessary_ps3.h"
#include "gui_test_support.h"
#include "platform/form.h"

namespace {

TEST(About, ToolWindowWithOnlyACloseBox) {
  TForm2 about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(about.windowType(), Qt::Tool);
  const Qt::WindowFlags flags = about.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  for (const Qt::WindowType button : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                      Qt::WindowContextHelpButtonHint}) {
    EXPECT_FALSE(flags.testFlag(button)) << std::hex << button;
  }
  EXPECT_EQ(about.minimumSize(), about.maximumSize());  // not resizable

  // The close box ends a modal run (Image1Click shows it so).
  QTimer::singleShot(0, &about, [&about] {
    if (QTest::qWaitForWindowExposed(&about)) about.close();
  });
  EXPECT_EQ(about.ShowModal(), tessary::platform::kMrCancel);
  EXPECT_FALSE(about.isVisible());

  // Escape does the same.
  bool closed_by_escape = false;
  QTimer::singleShot(0, &about, [&] {
    if (QTest::qWaitForWindowActive(&about)) QTest::keyClick(&about, Qt::Key_Escape);
    closed_by_escape = !about.isVisible();
    about.close();  // the modal run ends whatever happened
  });
  EXPECT_EQ(about.ShowModal(), tessary::platform::kMrCancel);
  EXPECT_TRUE(closed_by_escape);
}

TEST(About, ThePictureAndThreePlainTextLinesInsideTheWindow) {
  TForm2 about;
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));

  // Nothing else in the window.
  const QList<QWidget*> children = about.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  EXPECT_EQ(children.size(), 4);
  for (QWidget* child :
       {static_cast<QWidget*>(about.Image1), static_cast<QWidget*>(about.Label1),
        static_cast<QWidget*>(about.Label2), static_cast<QWidget*>(about.Label3)}) {
    EXPECT_TRUE(children.contains(child));
    EXPECT_TRUE(child->isVisible());
  }
  EXPECT_FALSE(about.Image1->pixmap().isNull());
  EXPECT_EQ(about.Image1->geometry(), QRect(24, 27, 33, 33));

  const QRect client = about.rect();
  for (const QLabel* label : about.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << qPrintable(label->objectName());
  }
  int previous_bottom = 0;
  for (const QLabel* label : {about.Label1, about.Label2, about.Label3}) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_FALSE(label->text().trimmed().isEmpty());
    // The whole line shows: not cut by the window's edge, no two lines
    // over each other.
    EXPECT_TRUE(client.contains(label->geometry())) << label->geometry().right();
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_GE(label->y(), previous_bottom);
    previous_bottom = label->geometry().bottom() + 1;
  }
  EXPECT_TRUE(about.Label1->font().bold());
}

}  // namespace
