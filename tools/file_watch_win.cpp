// The watch on Windows: a change notification on the file's folder, which
// tells of files created, renamed or removed there and of writes to them.
// It tells of a file's new size only once the system has written it down,
// which may be later than the write: a look every quarter of a second
// covers the gap.
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "core/windows_text.h"
#include "file_watch.h"

namespace tessary::tools {

using std::chrono::milliseconds;

namespace {

constexpr milliseconds kCheckInterval{250};

}  // namespace

struct FileWatch::Impl {
  std::wstring dir;
  bool poll_only = false;
  HANDLE change = INVALID_HANDLE_VALUE;

  void Arm() {
    if (poll_only || dir.empty() || change != INVALID_HANDLE_VALUE) return;
    change = FindFirstChangeNotificationW(dir.c_str(), FALSE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                              FILE_NOTIFY_CHANGE_LAST_WRITE |
                                              FILE_NOTIFY_CHANGE_ATTRIBUTES);
  }
  void Disarm() {
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
    change = INVALID_HANDLE_VALUE;
  }
};

FileWatch::FileWatch(const std::string& path, bool poll_only) : impl_(std::make_unique<Impl>()) {
  impl_->poll_only = poll_only;
  if (const std::optional<std::wstring> wide = windows::WideFromUtf8(path)) {
    const std::filesystem::path parent = std::filesystem::path(*wide).parent_path();
    impl_->dir = parent.empty() ? L"." : parent.wstring();
  }
  impl_->Arm();
}

FileWatch::~FileWatch() { impl_->Disarm(); }

bool FileWatch::Notifies() const { return impl_->change != INVALID_HANDLE_VALUE; }

void FileWatch::WatchOutput(int) {}

FileWatch::Wake FileWatch::Wait(const StopRequest& stop, milliseconds most) {
  Impl& w = *impl_;
  w.Arm();  // again, if the folder was away
  const milliseconds interval = w.change != INVALID_HANDLE_VALUE ? kCheckInterval : kPollInterval;
  const milliseconds span = most < milliseconds::zero() ? interval : std::min(most, interval);
  HANDLE handles[2] = {reinterpret_cast<HANDLE>(stop.Waitable()), w.change};
  const DWORD count = w.change != INVALID_HANDLE_VALUE ? 2 : 1;
  const DWORD woke =
      WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(span.count()));
  if (stop.Requested() || woke == WAIT_OBJECT_0) return Wake::kStopped;
  if (woke == WAIT_OBJECT_0 + 1) {
    // Gone with its folder: set up again at the next wait.
    if (!FindNextChangeNotification(w.change)) w.Disarm();
    return Wake::kChanged;
  }
  if (woke == WAIT_FAILED) Sleep(static_cast<DWORD>(kPollInterval.count()));  // never a spin
  return Wake::kTimeout;
}

std::string ClosedOutputReason() { return windows::SystemErrorText(ERROR_NO_DATA); }

}  // namespace tessary::tools
