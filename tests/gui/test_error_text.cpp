// Error texts without a window: each part of a message decoded as it came
// (paths as typed, log text in the log code page), in the words of the
// error's own message, with the error box's full stop.
#include <gtest/gtest.h>

#include <string>

#include "app/error_text.h"
#include "core/error.h"
#include "gui_test_support.h"
#include "platform/error_box.h"

using tessary::Error;
using tessary::app::ErrorText;

TEST(ErrorText, EachPartInItsOwnEncoding) {
  const struct {
    const char* what;
    Error error;
    const char* shown;  // UTF-8, as the error box shows it
  } cases[] = {
      {"no path", Error::CannotOpen(""), "Cannot open file "},  // ends in a blank
      {"a path", Error::CannotOpen("/logs/a.log"), "Cannot open file /logs/a.log."},
      {"a path as typed", Error::CannotOpen("/logs/журнал"), "Cannot open file /logs/журнал."},
      {"the same bytes as a path", Error::CannotOpen("\xD0\xB6"), "Cannot open file ж."},
      {"and as log text", Error::InvalidTime("\xD0\xB6"), "'Р¶' is not a valid time."},
      {"a read error", Error::CannotRead("/logs/журнал", "Input/output error"),
       "Cannot read file /logs/журнал: Input/output error."},
      {"an empty time", Error::InvalidTime(""), "'' is not a valid time."},
      {"a time in the log code page", Error::InvalidTime("\xC0\xC1"), "'АБ' is not a valid time."},
      {"a value of another kind", Error::InvalidDataType("Log1"), "Invalid data type for 'Log1'"},
      {"a value not written", Error::FailedToSetData("Log0"), "Failed to set data for 'Log0'"},
      {"any other text", Error::Other("end \xFF"), "end я."},  // a high byte sorts above '.'
      {"other text ending in a parenthesis", Error::Other("closed (x)"), "closed (x)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tessary::platform::ErrorBoxText(c.error), QString::fromUtf8(c.shown)) << c.what;
  }
}

// ASCII data reads the same through both: the texts never drift apart.
TEST(ErrorText, SaysWhatTheMessageSays) {
  const Error errors[] = {
      Error::CannotOpen("/logs/a.log"), Error::CannotRead("/logs/a.log", "Input/output error"),
      Error::InvalidTime("1x:00"),      Error::InvalidDataType("Log3"),
      Error::FailedToSetData("Log0"),   Error::Other("anything else"),
  };
  for (const Error& error : errors) {
    EXPECT_EQ(ErrorText(error), QString::fromLatin1(error.what())) << error.what();
  }
}
