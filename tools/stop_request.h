#pragma once

#include <cstdint>

namespace tessary::tools {

// SIGINT and SIGTERM (on Windows Ctrl+C, Ctrl+Break and the console's close)
// turned from the end of the process into a request that a wait sees, so
// that the command can finish what it writes and end in order. The handlers
// are the process's own: one StopRequest at a time.
class StopRequest {
 public:
  StopRequest();   // installs the handlers
  ~StopRequest();  // puts back the ones before
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  bool Requested() const;
  // What the signal does; safe from any thread.
  void Request();
  // Ready once a stop was requested, for a wait to add to what it waits on:
  // the read end of a pipe on POSIX systems, an event handle on Windows.
  std::intptr_t Waitable() const;
};

}  // namespace tessary::tools
