#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tessary {

// Runs work(0) ... work(n - 1) at once and returns when all are done. The
// calling thread takes share 0, and every share no thread could be started
// for: fewer threads do the same work. An exception of any share (out of
// memory, say) is carried to the caller, the lowest share's first, once all
// are done; none ends the program.
// How a share's thread is started; tests put one that fails in its place.
struct StartThread {
  template <class F>
  std::jthread operator()(F&& f, unsigned t) const {
    return std::jthread(std::forward<F>(f), t);
  }
};

template <class Work, class Start = StartThread>
void RunInThreads(unsigned n, const Work& work, const Start& start = {}) {
  if (n == 0) return;
  std::vector<std::exception_ptr> failures(n);
  auto share = [&](unsigned t) {
    try {
      work(t);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  unsigned started = 1;
  {
    std::vector<std::jthread> others;
    try {
      others.reserve(n - 1);
      for (; started < n; ++started) others.push_back(start(share, started));
    } catch (const std::system_error&) {
      // The system has no more threads to give.
    } catch (const std::bad_alloc&) {
    }
    share(0);
    for (unsigned t = started; t < n; ++t) share(t);
  }  // the others are joined here
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tessary
