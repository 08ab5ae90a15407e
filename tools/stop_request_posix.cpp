// SIGINT and SIGTERM through a pipe: a handler may only do what is safe in a
// signal, and a write to a pipe is, while it wakes a poll at once.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "stop_request.h"

namespace tessary::tools {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
// Lock-free, so a handler may set it, and atomic, as any thread may too.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int pipe_fds[2] = {-1, -1};
struct sigaction before[2];

void Wake() {
  const int saved = errno;
  const char byte = 1;
  // A full pipe wakes the wait already.
  (void)!::write(pipe_fds[1], &byte, 1);
  errno = saved;
}

void OnSignal(int) {
  requested = true;
  Wake();
}

}  // namespace

StopRequest::StopRequest() {
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot make the pipe that signals wake");
  requested = false;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted writes go on: a batch of rows is written whole.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &before[i]);
}

StopRequest::~StopRequest() {
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &before[i], nullptr);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
}

bool StopRequest::Requested() const { return requested; }

void StopRequest::Request() { OnSignal(0); }

std::intptr_t StopRequest::Waitable() const { return pipe_fds[0]; }

}  // namespace tessary::tools
