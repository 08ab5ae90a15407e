// Ctrl+C, Ctrl+Break and the console's close through an event that the wait
// takes with the change notification.
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "stop_request.h"

namespace tessary::tools {
namespace {

std::atomic<bool> requested{false};
HANDLE event = nullptr;

BOOL WINAPI OnControl(DWORD kind) {
  requested = true;
  SetEvent(event);
  // The system ends the process as soon as the handler returns from a
  // close, log-off or shut-down: wait for the command to end it first.
  if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT)
    Sleep(INFINITE);
  return TRUE;
}

}  // namespace

StopRequest::StopRequest() {
  event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) throw std::runtime_error("cannot make the stop event");
  requested = false;
  // A process started in a group of its own ignores Ctrl+C until told.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

StopRequest::~StopRequest() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  CloseHandle(event);
  event = nullptr;
}

bool StopRequest::Requested() const { return requested; }

void StopRequest::Request() {
  requested = true;
  SetEvent(event);
}

std::intptr_t StopRequest::Waitable() const { return reinterpret_cast<std::intptr_t>(event); }

}  // namespace tessary::tools
