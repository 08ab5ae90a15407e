#include "Tessary_ps.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScopeGuard>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "Tessary_ps2.h"
#include "Tessary_ps3.h"
#include "Tessary_psSetup.h"
#include "app/log_list.h"
#include "app/log_text.h"
#include "app/picture.h"
#include "core/error.h"
#include "core/session_table.h"
#include "platform/dialogs.h"
#include "platform/error_box.h"
#include "platform/settings_store.h"

TTessary* Tessary = nullptr;

namespace {

using tessary::platform::ConnectHandler;

}  // namespace

TTessary::TTessary(QWidget* owner) : TTessary(QStringList(), owner) {}

TTessary::TTessary(const QStringList& Logs, QWidget* owner)
    : Form(tessary::platform::Frame::kSizeable, owner),
      time_settings_(tessary::TimeSettingsFromEnvironment()),
      opened_logs_(Logs) {
  setWindowTitle(QCoreApplication::applicationName());
  SetBounds(233, 94, 421, 304);
  const QPixmap picture = tessary::app::ProgramPicture();
  // The program's icon, for every window.
  QApplication::setWindowIcon(QIcon(picture));
  setWindowIcon(QIcon(picture));

  const QFont button_font =
      tessary::platform::MakeFont(QStringLiteral("Palatino Linotype"), 13, true);

  List1 = new tessary::platform::StringGrid(this);
  sessions_ = new tessary::app::SessionTableModel(2, List1);
  CreateFinding();  // the grid shows the rows through a view of them
  List1->setGeometry(1, 0, 420, 265);
  List1->setFont(tessary::platform::MakeFont(QStringLiteral("MS Sans Serif"), 11, true));
  const int widths[] = {78, 57, 167, 87};
  for (int c = 0; c < 4; ++c) List1->SetColumnWidth(c, widths[c]);
  List1->SetDefaultRowHeight(15);

  OkBut = new tessary::platform::Button(QStringLiteral("OK"), this);
  OkBut->setGeometry(346, 275, 73, 21);
  Button1 = new tessary::platform::Button(QStringLiteral("LOG"), this);
  Button1->setGeometry(266, 275, 73, 21);
  bSetup = new tessary::platform::Button(QStringLiteral("Setup"), this);
  bSetup->setGeometry(185, 275, 73, 21);
  for (QWidget* button : {static_cast<QWidget*>(OkBut), static_cast<QWidget*>(Button1),
                          static_cast<QWidget*>(bSetup)}) {
    button->setFont(button_font);
  }

  ComboBox1 = new tessary::platform::ComboBox(13, this);
  ComboBox1->setGeometry(49, 275, 129, 21);

  Image1 = new tessary::platform::Image(this);
  Image1->setGeometry(4, 267, 37, 33);
  Image1->SetPicture(picture);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->setToolTip(QStringLiteral("? About ?"));
  Image1->setFocusPolicy(Qt::NoFocus);

  // Tab order: grid, OK, LOG, Setup, drop-down.
  setTabOrder(List1, OkBut);
  setTabOrder(OkBut, Button1);
  setTabOrder(Button1, bSetup);
  setTabOrder(bSetup, ComboBox1);
  List1->setFocus(Qt::OtherFocusReason);

  ConnectHandler(OkBut, &QPushButton::clicked, this, &TTessary::OkButClick);
  ConnectHandler(Button1, &QPushButton::clicked, this, &TTessary::Button1Click);
  ConnectHandler(List1, &tessary::platform::StringGrid::DoubleClicked, this,
                 &TTessary::Button1Click);
  ConnectHandler(List1, &tessary::platform::StringGrid::EnterPressed, this,
                 &TTessary::Button1Click);
  ConnectHandler(bSetup, &QPushButton::clicked, this, &TTessary::bSetupClick);
  ConnectHandler(Image1, &tessary::platform::Image::Clicked, this, &TTessary::Image1Click);
  ConnectHandler(ComboBox1, &QComboBox::activated, this, &TTessary::ComboBox1Change);

  AcceptFileDrops(true);
  connect(this, &Form::FilesDropped, this, &TTessary::OpenDroppedLogs);
  CreateLoads();

  // The window opens also after an error at creation.
  tessary::platform::Guard([this] { FormCreate(this); });
}

std::string TTessary::SelectedPath() const {
  const int index = ComboBox1->currentIndex();
  return index < 0 ? std::string() : tessary::app::EncodePath(ComboBox1->itemText(index));
}

void TTessary::OkButClick(QObject* /*Sender*/) { close(); }

void TTessary::FormCreate(QObject* /*Sender*/) {
  for (std::size_t c = 0; c < tessary::kColumnCount; ++c) {
    sessions_->SetCell(c, 0, tessary::kColumnHeaders[c]);
  }
  List1->SetFontColor(QColor(0xE0, 0xDF, 0xA0));  // 0x00A0DFE0
  List1->SetFixedColor(QColor(0x99, 0x99, 0x99));
  LoadLogList();
  LoadSelectedLog();
}

void TTessary::Button1Click(QObject* /*Sender*/) {
  // Only a row that names a session shows anything (not the header row,
  // nor a grid without an index).
  const std::optional<tessary::SessionNumber> session = SelectedSession();
  if (Form1 == nullptr || !session) return;
  // Read afresh: the bytes now at the indexed offsets.
  try {
    Form1->Memo1->setPlainText(tessary::app::ReadSessionText(ShownPath(), SessionOffsets, *session,
                                                             loaded_.access_points));
  } catch (const std::bad_alloc&) {
    Form1->Memo1->clear();
    throw tessary::Error::NoMemoryForText();
  }
  Form1->ShowModal();
  // The hidden viewer keeps no copy of a long session.
  Form1->Memo1->clear();
}

void TTessary::Image1Click(QObject* /*Sender*/) {
  if (Form2 != nullptr) Form2->ShowModal();
}

void TTessary::bSetupClick(QObject* /*Sender*/) {
  if (FSetup == nullptr) return;
  FSetup->ListBox1->clear();
  for (int i = 0; i < ComboBox1->count(); ++i) FSetup->ListBox1->AddItem(ComboBox1->itemText(i));
  if (FSetup->ShowModal() == tessary::platform::kMrOk) {
    const QStringList paths = FSetup->ListBox1->Items();
    SetLogList(paths);
    // The store's file is made at its first write: the store opened at
    // start-up need not be on disk yet, so it is opened as then.
    tessary::platform::SettingsStore store;
    store.OpenKey(true);
    // Shown here, so that the confirmed list is loaded all the same.
    tessary::platform::Guard([&] { tessary::app::LogList(store).Replace(paths); });
  }
  ComboBox1->setCurrentIndex(0);
  LoadSelectedLog();
}

void TTessary::ComboBox1Change(QObject* /*Sender*/) { LoadSelectedLog(); }

void TTessary::LoadSelectedLog() {
  QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
  BuildSessionIndex();
  // The window stays live meanwhile: it repaints, moves, and takes Cancel,
  // Escape or another pick.
  WaitForLoad();
}

void TTessary::BuildSessionIndex() {
  // One pass over the file, off this thread, makes the index and, row by
  // row with the core's FillSessionRow, the table behind the grid; it builds
  // on the rows shown when the log shown is picked again and has only grown.
  StartLoad(false);
}

void TTessary::FillSessionGrid() {
  // The load's rows are in the table: the grid hears of them.
  sessions_->Show(loaded_);
}

void TTessary::LoadLogList() {
  // The first-run prompt's own Setup dialog, alive for this call only.
  const std::unique_ptr<TFSetup> setup(new TFSetup(this));
  tessary::platform::SettingsStore store;
  store.OpenKey(true);
  tessary::app::LogList logs(store);
  const auto read = [&] { logs.Read([this](const QString& path) { ComboBox1->AddItem(path); }); };
  if (!opened_logs_.isEmpty()) {
    // There is a log to show: no first-run prompt, and a stored list that
    // cannot be read is shown as an error before that log is loaded.
    tessary::platform::Guard(read);
    store.CloseKey();
    AddOpenedLogs(std::exchange(opened_logs_, {}));
    return;
  }
  read();
  if (ComboBox1->count() == 0) {
    tessary::platform::ShowMessage(QStringLiteral("Please set Your log file(s)"),
                                   QCoreApplication::applicationName());
    if (setup->ShowModal() == tessary::platform::kMrOk) {
      const QStringList paths = setup->ListBox1->Items();
      SetLogList(paths);
      // Later values left by an outside edit stay.
      tessary::platform::Guard([&] { logs.Write(paths); });
    }
  }
  store.CloseKey();
  ComboBox1->setCurrentIndex(0);
}

void TTessary::AddOpenedLogs(const QStringList& paths) {
  int first = -1;
  for (const QString& path : paths) {
    int index = ComboBox1->findText(path, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0) {
      ComboBox1->AddItem(path);
      index = ComboBox1->count() - 1;
    }
    if (first < 0) first = index;
  }
  if (first >= 0) ComboBox1->setCurrentIndex(first);
}

void TTessary::OpenDroppedLogs(const QStringList& paths) {
  tessary::platform::Guard([&] {
    AddOpenedLogs(paths);
    LoadSelectedLog();
  });
}

void TTessary::SetLogList(const QStringList& paths) {
  ComboBox1->clear();
  for (const QString& path : paths) ComboBox1->AddItem(path);
}

void TTessary::changeEvent(QEvent* event) {
  Form::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) {
    time_settings_ = tessary::TimeSettingsFromEnvironment();
  }
}
