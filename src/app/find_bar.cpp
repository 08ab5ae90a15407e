/*
 * Lets the user narrow the sessions shown by address, start time and end kind, and turns what is
 * typed into a ViewFilter. Edits, typed or set by code, emit Changed, upon which a listener can
 * call Filter to read the fields afresh; the bar itself stores no filter. ReadWhen and PrintWhen
 * are counterparts: a span written by SetSpan must read back as the same seconds. Both count from
 * 1970-01-01 and treat the end of a span as its last included second.
 */
#include "app/find_bar.h"

#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>
#include <array>

#include "core/cp1251.h"

namespace tessary::app {

namespace {

constexpr std::int64_t kDay = 86400;
const qint64 kEpochJulian = QDate(1970, 1, 1).toJulianDay();
const QString kWhenHint = QStringLiteral("YYYY-MM-DD, YYYY-MM-DD hh:mm or YYYY-MM-DD hh:mm:ss");

// Rounds down where C++ division rounds towards zero: -1 / 86400 is 0, but FloorDiv gives -1, so a
// second before 1970 falls in the day before.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

// Looks each UTF-16 unit up in the decoding table, built once on first use, so the result has one
// byte per unit and a surrogate pair becomes two NULs. Byte 0x98 is passed over because the code
// page assigns it no character.
std::string ToCp1251(const QString& text) {
  static const std::array<char16_t, 256> kTable = [] {
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = Cp1251ToUnicode(static_cast<unsigned char>(b));
    return table;
  }();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    char byte = '\0';
    for (int b = 1; b < 256; ++b) {
      if (kTable[b] == c.unicode() && !(b == 0x98)) {
        byte = static_cast<char>(b);
        break;
      }
    }
    bytes.push_back(byte);
  }
  return bytes;
}

// The parts present set the span: a day, 60 seconds or one. "1970-01-02 10:15" gives 86400 + 36900
// = 123300, and with `last` 123300 + 60 - 1 = 123359.
std::optional<std::int64_t> ReadWhen(const QString& text, bool last) {
  static const QRegularExpression kForm(
      QStringLiteral(R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
  const QRegularExpressionMatch m = kForm.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  // The pattern checks only digit counts; this turns away dates such as 2001-02-30.
  if (!date.isValid()) return std::nullopt;
  std::int64_t second = (date.toJulianDay() - kEpochJulian) * kDay;
  std::int64_t span = kDay;
  if (m.hasCaptured(4)) {
    const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt();
    if (hour > 23 || minute > 59) return std::nullopt;
    second += hour * 3600 + minute * 60;
    span = 60;
    if (m.hasCaptured(6)) {
      const int s = m.captured(6).toInt();
      if (s > 59) return std::nullopt;
      second += s;
      span = 1;
    }
  }
  return last ? second + span - 1 : second;
}

// `edge` is the first second after the span when `last` is set, so whole days and minutes show as
// multiples. 86399 with `last` has edge 86400 and prints "1970-01-01"; without it, "1970-01-01
// 23:59:59".
QString PrintWhen(std::int64_t second, bool last) {
  const std::int64_t edge = last ? second + 1 : second;
  // Taken from `second`, not `edge`, which for a day's last second already lies in the next day.
  const std::int64_t day = FloorDiv(second, kDay);
  const std::int64_t in_day = second - day * kDay;
  const QString date = QDate::fromJulianDay(kEpochJulian + day).toString(Qt::ISODate);
  const auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); };
  if (edge % kDay == 0) return date;
  const QString minute = date + u' ' + two(in_day / 3600) + u':' + two(in_day / 60 % 60);
  if (edge % 60 == 0) return minute;
  return minute + u':' + two(in_day % 60);
}

FindBar::FindBar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  Address = new tessary::platform::Edit(this);
  Address->setPlaceholderText(QStringLiteral("Address"));
  Address->setClearButtonEnabled(true);
  From = new tessary::platform::Edit(this);
  From->setPlaceholderText(QStringLiteral("From"));
  From->setToolTip(kWhenHint);
  To = new tessary::platform::Edit(this);
  To->setPlaceholderText(QStringLiteral("To"));
  To->setToolTip(kWhenHint);
  End = new QComboBox(this);
  End->addItems({QStringLiteral("all"), QStringLiteral("completed"), QStringLiteral("aborted"),
                 QStringLiteral("no marker")});
  Count = new QLabel(this);
  Count->setTextFormat(Qt::PlainText);
  const int when_width = fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 10;
  From->setMinimumWidth(40);
  To->setMinimumWidth(40);
  From->setMaximumWidth(when_width);
  To->setMaximumWidth(when_width);
  Address->setMinimumWidth(60);
  layout->addWidget(Address, 3);
  layout->addWidget(From, 2);
  layout->addWidget(To, 2);
  layout->addWidget(End, 0);
  layout->addWidget(Count, 0);
  setTabOrder(Address, From);
  setTabOrder(From, To);
  setTabOrder(To, End);

  for (QLineEdit* field : {static_cast<QLineEdit*>(Address), static_cast<QLineEdit*>(From),
                           static_cast<QLineEdit*>(To)}) {
    // textChanged also fires for setText and clear, so Clear and SetSpan can emit Changed once per
    // altered field, with the other fields still old.
    connect(field, &QLineEdit::textChanged, this, [this] {
      MarkDates();
      emit Changed();
    });
    connect(field, &QLineEdit::returnPressed, this, &FindBar::Accepted);
  }
  // Connected after addItems, whose selection of the first entry would otherwise emit Changed
  // during construction.
  connect(End, &QComboBox::currentIndexChanged, this, &FindBar::Changed);
}

tessary::ViewFilter FindBar::Filter() const {
  tessary::ViewFilter filter;
  filter.address = ToCp1251(Address->text());
  filter.from = ReadWhen(From->text(), false);
  filter.to = ReadWhen(To->text(), true);
  // The cases follow the order of the entries added in the constructor and must change with it;
  // index 0, "all", leaves the end unset.
  switch (End->currentIndex()) {
    case 1:
      filter.end = tessary::SessionEnd::kCompleted;
      break;
    case 2:
      filter.end = tessary::SessionEnd::kAborted;
      break;
    case 3:
      filter.end = tessary::SessionEnd::kNone;
      break;
    default:
      break;
  }
  return filter;
}

void FindBar::Clear() {
  Address->clear();
  From->clear();
  To->clear();
  End->setCurrentIndex(0);
}

void FindBar::SetSpan(std::int64_t from, std::int64_t to) {
  From->setText(PrintWhen(from, false));
  To->setText(PrintWhen(to, true));
}

void FindBar::SetAddress(const QString& address) { Address->setText(address); }

void FindBar::SetCount(std::size_t shown, std::size_t total) {
  const QLocale english(QLocale::English);
  Count->setText(QStringLiteral("%1 of %2 sessions")
                     .arg(english.toString(static_cast<qulonglong>(shown)),
                          english.toString(static_cast<qulonglong>(total))));
}

// Blank fields are not marked, though ReadWhen rejects them too. Its `last` argument is irrelevant
// here, as it changes the value and not whether the text reads.
void FindBar::MarkDates() {
  for (tessary::platform::Edit* field : {From, To}) {
    const bool bad = !field->text().trimmed().isEmpty() && !ReadWhen(field->text(), false);
    QPalette colors = field->palette();
    colors.setColor(QPalette::Text, bad ? QColor(200, 0, 0) : palette().color(QPalette::Text));
    field->setPalette(colors);
  }
}

void FindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    emit Dismissed();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    emit Accepted();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tessary::app
