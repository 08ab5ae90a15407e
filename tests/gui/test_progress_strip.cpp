// The progress strip: the bytes done of the total in words and on its bar.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "platform/progress_strip.h"

namespace {

using tessary::platform::ProgressStrip;

TEST(ProgressStrip, TellsTheBytesDoneOfTheTotal) {
  const struct {
    // Names the mistake the case would catch, and is printed when it fails.
    const char* fault;
    std::int64_t done, total;
    // The share in thousandths: 12.5 of 50 MB gives 250. It stops at 1000 when more is read than
    // the total, is 1000 for an empty file, and is -1 when the total is unknown.
    int permille;
    const char* text;
  } cases[] = {
      {"nothing read yet shown as done", 0, 50'000'000, 0, "Reading: 0.0 of 50.0 MB"},
      {"the share not done over the total", 12'500'000, 50'000'000, 250,
       "Reading: 12.5 of 50.0 MB"},
      {"the end short of the whole bar", 50'000'000, 50'000'000, 1000, "Reading: 50.0 of 50.0 MB"},
      {"more read than the size (the file grew) past the bar", 60'000'000, 50'000'000, 1000,
       "Reading: 60.0 of 50.0 MB"},
      {"an empty file divided by its size", 0, 0, 1000, "Reading: 0.0 of 0.0 MB"},
      {"an unknown size taken for a size", 3'000'000, -1, -1, "Reading: 3.0 MB"},
  };
  // One strip serves all the cases, so each call must replace what the one before it left.
  ProgressStrip strip;
  for (const auto& c : cases) {
    strip.SetBytes(c.done, c.total);
    EXPECT_EQ(strip.Permille(), c.permille) << c.fault;
    EXPECT_EQ(strip.Text(), QString::fromLatin1(c.text)) << c.fault;
  }
}

TEST(ProgressStrip, CancelIsSaidAndTakesNoFocus) {
  ProgressStrip strip;
  QSignalSpy cancelled(&strip, &ProgressStrip::Cancelled);
  QTest::mouseClick(strip.CancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancelled.count(), 1);
  // Without focus of its own, the button leaves the keyboard where it was when clicked.
  EXPECT_EQ(strip.CancelButton()->focusPolicy(), Qt::NoFocus);
}

}  // namespace
