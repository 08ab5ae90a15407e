#pragma once

#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/session_view.h"
#include "platform/edit_controls.h"

namespace tessary::app {

// The find bar: one line of an address field, a start From and To and the
// end kind, with the count of sessions shown. It says what to show
// (Filter); the window shows it.
class FindBar : public QWidget {
  Q_OBJECT

 public:
  explicit FindBar(QWidget* parent = nullptr);

  tessary::platform::Edit* Address;
  tessary::platform::Edit* From;
  tessary::platform::Edit* To;
  QComboBox* End;
  QLabel* Count;

  // The filter the fields give; a From or To that does not read counts as
  // empty (and is drawn in red).
  tessary::ViewFilter Filter() const;
  // Empties every field.
  void Clear();
  // The start span [from, to], in the table's seconds, both included.
  void SetSpan(std::int64_t from, std::int64_t to);
  void SetAddress(const QString& address);
  // "12,345 of 1,792,950 sessions".
  void SetCount(std::size_t shown, std::size_t total);

 signals:
  // A field changed.
  void Changed();
  // Enter in a field.
  void Accepted();
  // Escape in a field.
  void Dismissed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void MarkDates();
};

// Text typed in the window as the log's code page (Windows-1251); a
// character the code page lacks becomes a NUL byte, which no address holds.
std::string ToCp1251(const QString& text);
// "YYYY-MM-DD", "YYYY-MM-DD hh:mm" or "YYYY-MM-DD hh:mm:ss" (or a "T"
// between them) as the table's seconds: the first second it names, or with
// `last` the last (the end of that day, minute or second).
std::optional<std::int64_t> ReadWhen(const QString& text, bool last);
// A second as ReadWhen reads it back: as a day, a minute or a second,
// whichever names it whole; with `last`, `second` is the last one named.
QString PrintWhen(std::int64_t second, bool last);

}  // namespace tessary::app
