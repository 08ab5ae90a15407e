// The main window's finding, sorting and summarising: the find bar, the
// rows shown through a view, header clicks, the summary window, the grid's
// context menu, and the layout for a window made larger.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <algorithm>

#include "Tessary_ps.h"
#include "app/find_bar.h"
#include "app/session_export.h"
#include "app/session_view_model.h"
#include "app/summary_window.h"
#include "platform/error_box.h"
#include "platform/progress_strip.h"

namespace {

using SortDirection = tessary::platform::StringGrid::SortDirection;

// The design's client size; the window opens at it and is never smaller.
constexpr int kDesignWidth = 421;
constexpr int kDesignHeight = 304;

tessary::ViewColumn ColumnOf(int grid_column) {
  switch (grid_column) {
    case 0:
    case 1:
      return tessary::ViewColumn::kStart;  // the date and the start are one value
    case 2:
      return tessary::ViewColumn::kAddress;
    case 3:
      return tessary::ViewColumn::kDuration;
    default:
      return tessary::ViewColumn::kFile;
  }
}

}  // namespace

void TTessary::CreateFinding() {
  view_ = new tessary::app::SessionViewModel(sessions_, List1);
  List1->setModel(view_);
  List1->SetSortable(true);
  setMinimumSize(kDesignWidth, kDesignHeight);

  FindBar1 = new tessary::app::FindBar(this);
  FindBar1->hide();
  find_timer_ = new QTimer(this);
  find_timer_->setSingleShot(true);
  find_timer_->setInterval(0);
  summary_timer_ = new QTimer(this);
  summary_timer_->setSingleShot(true);
  // The summary follows the rows shown once typing pauses: of every row of
  // a large log it takes most of a second.
  summary_timer_->setInterval(400);

  // Keys typed in a row are read before the rows are chosen again.
  connect(FindBar1, &tessary::app::FindBar::Changed, this, &TTessary::FindChanged);
  connect(find_timer_, &QTimer::timeout, this, &TTessary::ApplyView);
  // Enter takes the row shown as the session chosen, and moves to the grid.
  connect(FindBar1, &tessary::app::FindBar::Accepted, this, [this] {
    if (const auto session = view_->SessionAt(tessary::GridRow{List1->SelectedRow()}))
      chosen_ = session;
    List1->setFocus(Qt::OtherFocusReason);
  });
  connect(FindBar1, &tessary::app::FindBar::Dismissed, this, &TTessary::HideFindBar);
  connect(summary_timer_, &QTimer::timeout, this, &TTessary::UpdateSummary);
  connect(List1, &tessary::platform::StringGrid::SortChanged, this, &TTessary::ApplyView);

  // The session chosen by the user stays selected while it shows.
  connect(List1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TTessary::KeepChosen);
  connect(view_, &QAbstractItemModel::modelAboutToBeReset, this,
          [this] { placing_selection_ = true; });
  connect(view_, &QAbstractItemModel::modelReset, this, &TTessary::PlaceSelection);
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(view_, signal, this, &TTessary::UpdateCount);
  }
  connect(view_, &QAbstractItemModel::modelReset, this, &TTessary::UpdateCount);
  connect(view_, &tessary::app::SessionViewModel::RowsReplaced, this, [this] {
    if (summary_ != nullptr && summary_->isVisible()) summary_timer_->start();
  });

  auto* find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this,
          [this] { tessary::platform::Guard([this] { ShowFindBar(); }); });
  auto* summary = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
  connect(summary, &QShortcut::activated, this,
          [this] { tessary::platform::Guard([this] { ShowSummary(); }); });

  List1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(List1, &QWidget::customContextMenuRequested, this, &TTessary::GridMenu);
}

std::optional<tessary::SessionNumber> TTessary::SelectedSession() const {
  const std::optional<tessary::SessionNumber> session =
      view_->SessionAt(tessary::GridRow{List1->SelectedRow()});
  // A row of a table whose index a failed load emptied names no session.
  if (!session || !tessary::SessionOfRow(tessary::RowOfSession(*session), SessionOffsets))
    return std::nullopt;
  return session;
}

void TTessary::FormResize(QObject* /*Sender*/) {
  // The design's layout, the grid taking what the window has beyond it:
  // the picture and the drop-down stay at the left of the bottom row, the
  // buttons at its right, their spacing as drawn.
  const int w = width(), h = height();
  const int bottom = h - 29;  // the bottom row's top (275 of 304)
  OkBut->move(w - 75, bottom);
  Button1->move(w - 155, bottom);
  bSetup->move(w - 236, bottom);
  ComboBox1->move(49, bottom);
  Image1->move(4, h - 37);
  int grid_height = h - 39;
  if (FindBar1->isVisible()) {
    const int bar_height = FindBar1->sizeHint().height();
    const int bar_top = h - 37 - 3 - bar_height;
    FindBar1->setGeometry(4, bar_top, w - 8, bar_height);
    grid_height = bar_top - 3;
  }
  List1->setGeometry(1, 0, w - 1, std::max(0, grid_height));
  // A load's progress lies over the grid's foot.
  if (progress_ != nullptr) progress_->setGeometry(1, std::max(0, grid_height - 32), w - 1, 32);
}

void TTessary::resizeEvent(QResizeEvent* event) {
  Form::resizeEvent(event);
  tessary::platform::Guard([this] { FormResize(this); });
}

void TTessary::keyPressEvent(QKeyEvent* event) {
  // Escape that no control took: the find bar goes.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
      FindBar1->isVisible()) {
    event->accept();
    tessary::platform::Guard([this] { HideFindBar(); });
    return;
  }
  Form::keyPressEvent(event);
}

void TTessary::ShowFindBar() {
  if (!FindBar1->isVisible()) {
    FindBar1->show();
    FormResize(this);
    UpdateCount();
  }
  FindBar1->Address->setFocus(Qt::ShortcutFocusReason);
  FindBar1->Address->selectAll();
}

void TTessary::HideFindBar() {
  const QSignalBlocker quiet(FindBar1);
  FindBar1->Clear();
  FindBar1->hide();
  FormResize(this);
  find_timer_->stop();
  ApplyView();
  List1->setFocus(Qt::OtherFocusReason);
}

void TTessary::FindChanged() { find_timer_->start(); }

void TTessary::ApplyView() {
  find_timer_->stop();
  tessary::ViewFilter filter;
  if (FindBar1->isVisible()) filter = FindBar1->Filter();
  tessary::ViewOrder order;
  if (List1->Direction() != SortDirection::kNone) {
    order.column = ColumnOf(List1->SortColumn());
    order.descending = List1->Direction() == SortDirection::kDescending;
  }
  if (filter == view_->Filter() && order == view_->Order()) return;
  tessary::platform::Guard([&] { view_->SetView(filter, order); });
}

void TTessary::UpdateCount() { FindBar1->SetCount(view_->Shown(), view_->Total()); }

void TTessary::KeepChosen() {
  if (placing_selection_) return;
  chosen_ = view_->SessionAt(tessary::GridRow{List1->SelectedRow()});
}

void TTessary::PlaceSelection() {
  // After the grid's own choice (a row number): the chosen session when it
  // shows, else the first row.
  placing_selection_ = false;
  const std::optional<tessary::GridRow> row =
      chosen_ ? view_->RowOf(*chosen_) : std::optional<tessary::GridRow>();
  placing_selection_ = true;
  if (row) {
    List1->SelectRow(row->value);
  } else if (view_->Shown() > 0) {
    List1->SelectRow(1);
  }
  placing_selection_ = false;
  const QModelIndex current = List1->currentIndex();
  if (current.isValid()) List1->scrollTo(current, QAbstractItemView::EnsureVisible);
}

void TTessary::ShowSummary() {
  if (summary_ == nullptr) {
    summary_ = new tessary::app::SummaryWindow(this);
    connect(summary_, &tessary::app::SummaryWindow::AddressPicked, this,
            [this](const QString& address) {
              tessary::platform::Guard([&] {
                ShowFindBar();
                FindBar1->SetAddress(address);
                ApplyView();
              });
            });
    connect(summary_, &tessary::app::SummaryWindow::SpanPicked, this,
            [this](std::int64_t from, std::int64_t to) {
              tessary::platform::Guard([&] {
                ShowFindBar();
                FindBar1->SetSpan(from, to);
                ApplyView();
              });
            });
  }
  UpdateSummary();
  summary_->show();
  summary_->raise();
  summary_->activateWindow();
}

void TTessary::UpdateSummary() {
  if (summary_ == nullptr) return;
  tessary::platform::Guard([this] {
    tessary::ViewRows scratch;
    summary_->ShowView(view_->Table(), view_->ShownRows(scratch));
  });
}

void TTessary::GridMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("Find…"), QKeySequence::Find, this, &TTessary::ShowFindBar);
  menu.addAction(QStringLiteral("Summary…"), QKeySequence(Qt::CTRL | Qt::Key_I), this,
                 &TTessary::ShowSummary);
  menu.addSeparator();
  menu.addAction(QStringLiteral("Copy rows"), this, &TTessary::CopyRows);
  menu.addAction(QStringLiteral("Save rows as CSV…"), this, &TTessary::AskSaveRows);
  menu.exec(List1->viewport()->mapToGlobal(pos));
}

void TTessary::AskSaveRows() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save rows as CSV"),
                                                    QStringLiteral("sessions.csv"),
                                                    QStringLiteral("CSV (*.csv);;All (*)"));
  if (path.isEmpty()) return;
  tessary::platform::Guard([&] { SaveRowsAsCsv(path); });
}

void TTessary::SaveRowsAsCsv(const QString& path) {
  tessary::ViewRows scratch;
  tessary::app::SaveIsoCsv(view_->Table(), view_->ShownRows(scratch), path);
}

void TTessary::CopyRows() {
  tessary::platform::Guard([this] {
    tessary::ViewRows scratch;
    QApplication::clipboard()->setText(
        tessary::app::RowsAsText(view_->Table(), view_->ShownRows(scratch)));
  });
}
