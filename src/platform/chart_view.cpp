/*
 * Turns two value series into bars and a line on one shared count axis, and turns mouse positions
 * back into slot numbers. SetData takes the series and fixes the axis top; drawing and hit testing
 * both derive their geometry from that top, the font and the widget size through PlotRect and
 * SlotWidth, so they agree without a cached layout. A left press, the moves after it and the
 * release share a pair of slot numbers that painting shades as the pending span. The release
 * clears the pair and then emits the span.
 */
#include "platform/chart_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tessary::platform {

namespace {

constexpr int kRightMargin = 10;
constexpr int kTickLength = 4;

}  // namespace

AxisScale NiceAxis(double value) {
  // Written as a negated test so that NaN is caught too. Zero, negative and non-finite values get
  // the default axis, top 1 and step 1, so an empty chart still has a scale.
  if (!(value > 0) || !std::isfinite(value)) return {};
  // About five ticks.
  const double raw = value / 5;
  // The power of ten at or below the raw step. For 23 the raw step is 4.6 and the magnitude 1, so
  // the loop stops at factor 5: step 5, top 25.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * magnitude;
    if (step >= raw) break;
  }
  // Counts have whole ticks.
  step = std::max(step, 1.0);
  return {std::max(step, std::ceil(value / step) * step), step};
}

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  setMouseTracking(false);
  // Qt skips erasing the background under this attribute, so paintEvent has to fill the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void ChartView::SetData(std::vector<double> bars, std::vector<double> line, QStringList labels,
                        QStringList tips) {
  bars_ = std::move(bars);
  line_ = std::move(line);
  labels_ = std::move(labels);
  tips_ = std::move(tips);
  // Both series share one scale, so the larger maximum of the two sets the top. Starting from 0
  // leaves negative values without influence.
  double most = 0;
  for (const double v : bars_) most = std::max(most, v);
  for (const double v : line_) most = std::max(most, v);
  axis_top_ = NiceAxis(most).top;
  // The new data may have fewer slots than a press in progress refers to, so the press is dropped;
  // moves and the release that follow it are then ignored.
  press_slot_ = drag_slot_ = -1;
  update();
}

void ChartView::SetLegend(const QString& bars, const QString& line) {
  bars_name_ = bars;
  line_name_ = line;
  update();
}

void ChartView::SetColors(const QColor& bars, const QColor& line) {
  bar_color_ = bars;
  line_color_ = line;
  update();
}

QSize ChartView::sizeHint() const { return {480, 200}; }
QSize ChartView::minimumSizeHint() const { return {160, 100}; }

double ChartView::Scale() const { return axis_top_ > 0 ? axis_top_ : 1; }

QRect ChartView::PlotRect() const {
  const QFontMetrics metrics(font());
  // The left margin is as wide as the label of the axis top, so it shifts when new data changes
  // the number of digits.
  const int left = metrics.horizontalAdvance(QString::number(axis_top_, 'f', 0)) + kTickLength + 6;
  const int top = metrics.height() + 8;  // the legend
  const int bottom = metrics.height() + kTickLength + 4;
  return QRect(QPoint(left, top), QPoint(width() - kRightMargin, height() - bottom));
}

double ChartView::SlotWidth() const {
  return bars_.empty() ? 0 : static_cast<double>(PlotRect().width()) / bars_.size();
}

QRect ChartView::BarRect(int slot) const {
  // Slots without a positive value, NaN included, have no rectangle, and an out-of-range slot is
  // answered the same way instead of being read.
  if (slot < 0 || slot >= Slots() || !(bars_[slot] > 0)) return {};
  const QRect plot = PlotRect();
  const double w = SlotWidth();
  const double x0 = plot.left() + slot * w;
  // Bars fill 80% of their slot, centred: a 10-pixel slot holds an 8-pixel bar starting 1 pixel
  // in. Both dimensions are kept to at least 1 pixel so that a tiny count or a very narrow slot
  // stays visible.
  const double bar_w = std::max(1.0, w * 0.8);
  const double h = bars_[slot] / Scale() * plot.height();
  const int left = static_cast<int>(std::lround(x0 + (w - bar_w) / 2));
  const int height = std::max(1, static_cast<int>(std::lround(h)));
  return QRect(left, plot.bottom() + 1 - height, std::max(1, static_cast<int>(std::lround(bar_w))),
               height);
}

int ChartView::SlotAt(QPoint pos) const {
  const QRect plot = PlotRect();
  if (bars_.empty() || pos.x() < plot.left() || pos.x() > plot.right() || pos.y() < plot.top() ||
      pos.y() > plot.bottom())
    return -1;
  return SlotNearest(pos.x());
}

// Unlike SlotAt, this clamps: a position left or right of the plot gives the first or last slot.
// The check for no bars must come first, since the slot width would be 0 and the clamp range
// inverted.
int ChartView::SlotNearest(int x) const {
  if (bars_.empty()) return -1;
  const QRect plot = PlotRect();
  const double w = SlotWidth();
  const int slot = static_cast<int>(std::floor((x - plot.left()) / w));
  return std::clamp(slot, 0, Slots() - 1);
}

void ChartView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  const QRect plot = PlotRect();
  const QFontMetrics metrics(font());
  const QColor text = palette().color(QPalette::Text);
  const QColor grid = palette().color(QPalette::Mid);

  // The count axis: ticks and their lines across the plot.
  const AxisScale scale = NiceAxis(axis_top_);
  painter.setPen(text);
  // Running NiceAxis on a top it has already rounded gives the same step again. The extra half
  // step keeps the last tick when repeated addition lands slightly above the top.
  for (double v = 0; v <= scale.top + scale.step / 2; v += scale.step) {
    const int y = plot.bottom() - static_cast<int>(std::lround(v / Scale() * plot.height()));
    painter.setPen(grid);
    painter.drawLine(plot.left(), y, plot.right(), y);
    painter.setPen(text);
    painter.drawLine(plot.left() - kTickLength, y, plot.left(), y);
    const QString label = QString::number(v, 'f', 0);
    painter.drawText(
        QRect(0, y - metrics.height() / 2, plot.left() - kTickLength - 2, metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, label);
  }
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.topLeft(), plot.bottomLeft());

  // The span being dragged across.
  if (press_slot_ >= 0 && drag_slot_ >= 0) {
    const double w = SlotWidth();
    const int first = std::min(press_slot_, drag_slot_), last = std::max(press_slot_, drag_slot_);
    QColor shade = palette().color(QPalette::Highlight);
    shade.setAlpha(70);
    // Both ends belong to the span, hence the + 1: a plain click shades one slot, a drag from 2 to
    // 4 shades three. Filled before the bars, so they stay on top.
    painter.fillRect(
        QRectF(plot.left() + first * w, plot.top(), (last - first + 1) * w, plot.height()), shade);
  }

  // The bars.
  for (int slot = 0; slot < Slots(); ++slot) {
    const QRect bar = BarRect(slot);
    if (!bar.isEmpty()) painter.fillRect(bar, bar_color_);
  }

  // The line, through the middle of each slot.
  if (!line_.empty()) {
    const double w = SlotWidth();
    QPainterPath path;
    // Points past the last bar have no slot to stand in and are not drawn.
    for (std::size_t slot = 0; slot < line_.size() && slot < bars_.size(); ++slot) {
      const QPointF point(plot.left() + (slot + 0.5) * w,
                          plot.bottom() - line_[slot] / Scale() * plot.height());
      if (slot == 0)
        path.moveTo(point);
      else
        path.lineTo(point);
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(line_color_, 2));
    painter.drawPath(path);
    painter.setRenderHint(QPainter::Antialiasing, false);
  }

  // Slot labels: as many as fit side by side, evenly spaced.
  if (!bars_.empty()) {
    int widest = 1;
    for (const QString& label : labels_)
      widest = std::max(widest, metrics.horizontalAdvance(label));
    const double w = SlotWidth();
    // The 12 pixels are the gap between labels. With a widest label of 30 pixels and 10-pixel
    // slots, 42 / 10 rounds up to 5, so slots 0, 5, 10 and so on are labelled. The lower bound on
    // the width avoids dividing by zero.
    const int every = std::max(1, static_cast<int>(std::ceil((widest + 12) / std::max(w, 0.01))));
    painter.setPen(text);
    for (int slot = 0; slot < Slots() && slot < labels_.size(); slot += every) {
      const int x = plot.left() + static_cast<int>(std::lround((slot + 0.5) * w));
      painter.drawLine(x, plot.bottom(), x, plot.bottom() + kTickLength);
      const QRect box(x - widest / 2 - 6, plot.bottom() + kTickLength + 1, widest + 12,
                      metrics.height());
      painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, labels_[slot]);
    }
  }

  // The legend, top right.
  int x = plot.right();
  const int y = 3;
  const int swatch = metrics.height() - 4;
  // Lays entries out from right to left by moving the captured x, so the entry drawn first ends up
  // rightmost. An empty name takes no room.
  const auto entry = [&](const QString& name, const QColor& color, bool is_line) {
    if (name.isEmpty()) return;
    const int text_width = metrics.horizontalAdvance(name);
    x -= text_width;
    painter.setPen(text);
    painter.drawText(QRect(x, y, text_width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     name);
    x -= swatch + 4;
    if (is_line) {
      painter.setPen(QPen(color, 2));
      painter.drawLine(x, y + metrics.height() / 2, x + swatch, y + metrics.height() / 2);
    } else {
      painter.fillRect(QRect(x, y + 2, swatch, swatch), color);
    }
    x -= 14;
  };
  entry(line_name_, line_color_, true);
  entry(bars_name_, bar_color_, false);
}

bool ChartView::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The hit test covers the full height of the plot, so a slot with a short or zero bar can show
    // its tip as well.
    const int slot = SlotAt(help->pos());
    if (slot >= 0 && slot < tips_.size()) {
      QToolTip::showText(help->globalPos(), tips_[slot], this, BarRect(slot));
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A press outside the plot stores -1, which makes the following moves and release do nothing.
  press_slot_ = SlotAt(event->position().toPoint());
  drag_slot_ = press_slot_;
  update();
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (press_slot_ < 0) return;
  // Only the horizontal position counts once a drag has begun, so it may leave the plot and still
  // extend the span to the nearest slot.
  drag_slot_ = SlotNearest(event->position().toPoint().x());
  update();
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || press_slot_ < 0) return;
  const int first = std::min(press_slot_, drag_slot_), last = std::max(press_slot_, drag_slot_);
  // The span is copied and the drag state reset before the signal goes out, so a receiver that
  // calls SetData finds no drag pending. Pressing on 5 and releasing on 2 emits 2 and 5.
  press_slot_ = drag_slot_ = -1;
  update();
  emit SpanPicked(first, last);
}

}  // namespace tessary::platform
