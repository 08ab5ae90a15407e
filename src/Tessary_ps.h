#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session_table_model.h"
#include "core/log_loader.h"
#include "core/session_log.h"
#include "core/time_format.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/string_grid.h"

class QKeyEvent;
class QResizeEvent;
class QShortcut;
class QTimer;

namespace tessary::app {
class BackgroundLoad;
class FindBar;
class LogWatch;
class SessionViewModel;
class SummaryWindow;
}  // namespace tessary::app
namespace tessary::platform {
class ProgressStrip;
}  // namespace tessary::platform

// The main window: the session grid of the selected log, the log list and
// the buttons.
class TTessary : public tessary::platform::Form {
  Q_OBJECT

 public:
  explicit TTessary(QWidget* owner = nullptr);
  // With `Logs` (the command line's, absolute): they are shown for this run
  // after the stored list, the first of them selected and loaded; the
  // first-run prompt does not come.
  explicit TTessary(const QStringList& Logs, QWidget* owner = nullptr);

  tessary::platform::StringGrid* List1;
  tessary::platform::Button* OkBut;
  tessary::platform::Button* Button1;
  tessary::platform::Image* Image1;
  tessary::platform::Button* bSetup;
  tessary::platform::ComboBox* ComboBox1;

  // The session index of the selected log (read by the viewer).
  const tessary::SessionOffsets& Offsets() const { return SessionOffsets; }
  const tessary::TimeSettings& TimeSettings() const { return time_settings_; }
  // The selected log's path as the core takes it (file-name encoding).
  std::string SelectedPath() const;
  // The path of the log whose rows are on screen, which "LOG" reads.
  const std::string& ShownPath() const { return shown_path_; }
  // The loads, which run off the window's thread (tests slow their reads).
  tessary::app::BackgroundLoad* Loads() const { return load_; }
  tessary::platform::ProgressStrip* LoadProgress() const { return progress_; }

  void OkButClick(QObject* Sender);
  void FormCreate(QObject* Sender);
  void Button1Click(QObject* Sender);
  void Image1Click(QObject* Sender);
  void bSetupClick(QObject* Sender);
  void ComboBox1Change(QObject* Sender);

  // Reached by a key, a header click or a resize (Tessary_psFind.cpp): the
  // find bar (Ctrl+F), the rows shown, the summary window (Ctrl+I).
  tessary::app::FindBar* FindBar1 = nullptr;
  tessary::app::SessionViewModel* Rows() const { return view_; }
  tessary::app::SummaryWindow* Summary() const { return summary_; }
  // The session of the selected row; none when it shows none.
  std::optional<tessary::SessionNumber> SelectedSession() const;
  // Lays the controls out for the window's size.
  void FormResize(QObject* Sender);
  void ShowFindBar();
  void HideFindBar();
  void ShowSummary();
  // The view's rows as CSV in the command's --iso form (UTF-8) at `path`.
  void SaveRowsAsCsv(const QString& path);
  void CopyRows();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  tessary::SessionOffsets SessionOffsets;
  // The rows List1 shows (a child of List1).
  tessary::app::SessionTableModel* sessions_;

  // The load's steps: the index and the rows in one pass over the file, then
  // the grid shows them. Each row is made by the core's FillSessionRow.
  void BuildSessionIndex();
  void FillSessionGrid();
  void LoadLogList();
  // The drop-down's entries become `paths`, none selected.
  void SetLogList(const QStringList& paths);
  // Empties the index, builds it and fills the grid for the selected log;
  // throws what stopped it.
  void LoadSelectedLog();
  // Puts the paths that are not in the drop-down yet at its end and
  // selects the first of `paths`; nothing is stored.
  void AddOpenedLogs(const QStringList& paths);
  // Logs dropped on the window: shown as the command line's, the first loaded.
  void OpenDroppedLogs(const QStringList& paths);

  tessary::TimeSettings time_settings_;
  tessary::LoadResult loaded_;  // what BuildSessionIndex read, for FillSessionGrid
  // Finding, sorting and summarising (Tessary_psFind.cpp).
  void CreateFinding();
  void FindChanged();
  void ApplyView();
  void UpdateCount();
  void KeepChosen();
  void PlaceSelection();
  void UpdateSummary();
  void GridMenu(const QPoint& pos);
  void AskSaveRows();
  tessary::app::SessionViewModel* view_ = nullptr;
  tessary::app::SummaryWindow* summary_ = nullptr;
  QTimer* find_timer_ = nullptr;
  QTimer* summary_timer_ = nullptr;
  // The session the user selected last: selected again whenever it shows.
  std::optional<tessary::SessionNumber> chosen_;
  bool placing_selection_ = false;

  // Loads off the window's thread and the live refresh (Tessary_psLoad.cpp).
  void CreateLoads();
  // Starts a load of the selected log, dropping one in flight; a refresh
  // (the watch's) of the log watched waits for one in flight instead.
  void StartLoad(bool refresh);
  // Runs the window's events until the load last started has ended.
  void WaitForLoad();
  // The load's rows are in the table, `offsets` their index.
  void LogWritten(const tessary::LoadResult& result, tessary::SessionOffsets& offsets);
  void LogLoaded(const tessary::LoadResult& result);
  // Shows what stopped a load, unless it may yet go away or was said.
  void SayLoadError(const tessary::LoadResult& result, bool refresh);
  void LogChanged();
  void CancelLoad();
  void LoadEnded();
  void TickLoadProgress();
  bool LastRowInView() const;

  tessary::app::BackgroundLoad* load_ = nullptr;
  tessary::app::LogWatch* watch_ = nullptr;
  tessary::platform::ProgressStrip* progress_ = nullptr;
  QTimer* progress_timer_ = nullptr;
  QShortcut* cancel_key_ = nullptr;
  std::string shown_path_;    // the log of the rows on screen
  std::string loading_path_;  // the log of the load in flight
  bool refreshing_ = false;   // the load in flight is the watch's
  bool reload_pending_ = false;
  // The last time error shown, so that a refresh does not show it again.
  struct SaidError {
    std::string path;
    std::size_t session = 0;
    std::string text;
    bool operator==(const SaidError&) const = default;
  };
  std::optional<SaidError> said_error_;
  // The command line's logs, until LoadLogList has put them in the drop-down.
  QStringList opened_logs_;
};

// The one main window, created first at start-up.
extern TTessary* Tessary;
