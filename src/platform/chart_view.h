#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace tessary::platform {

// A bar chart with a line over the same slots, drawn with QPainter: a bar
// and a line point for every slot, a count axis at the left, slot labels
// along the bottom (as many as fit), a legend, a tooltip per bar. A click
// on a bar or a drag across bars selects a span of slots.
class ChartView : public QWidget {
  Q_OBJECT

 public:
  explicit ChartView(QWidget* parent = nullptr);

  // One value of each series per slot; `labels` name the slots on the axis
  // and `tips` are the bars' tooltips (either may be shorter: the rest have
  // none). The line may be empty.
  void SetData(std::vector<double> bars, std::vector<double> line, QStringList labels,
               QStringList tips);
  void SetLegend(const QString& bars, const QString& line);
  void SetColors(const QColor& bars, const QColor& line);

  int Slots() const { return static_cast<int>(bars_.size()); }
  // The rectangle bar `slot` is drawn in (empty for a zero value), and the
  // slot under `pos`, or -1; for tests and the tooltip.
  QRect BarRect(int slot) const;
  int SlotAt(QPoint pos) const;
  // The top of the count axis as drawn.
  double AxisTop() const { return axis_top_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // Slots `first` ... `last` (first <= last) were picked by a click or a
  // drag.
  void SpanPicked(int first, int last);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The area the slots are drawn in, inside the axes.
  QRect PlotRect() const;
  double SlotWidth() const;
  int SlotNearest(int x) const;
  double Scale() const;

  std::vector<double> bars_;
  std::vector<double> line_;
  QStringList labels_;
  QStringList tips_;
  QString bars_name_;
  QString line_name_;
  QColor bar_color_{70, 130, 180};
  QColor line_color_{200, 60, 40};
  double axis_top_ = 1;
  int press_slot_ = -1;
  int drag_slot_ = -1;
};

// A round top for a count axis at or above `value` (1, 2 or 5 times a power
// of ten), and the step between its ticks.
struct AxisScale {
  double top = 1;
  double step = 1;
};
AxisScale NiceAxis(double value);

}  // namespace tessary::platform
