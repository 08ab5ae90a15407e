// The one way work is spread over threads: every share runs once, also
// those no thread could be started for, and a share's exception reaches
// the caller once all are done.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/threads.h"

namespace tessary {
namespace {

// Starts `allowed` threads, then fails as a system out of threads does, or
// as one out of memory for the thread's own (the list of threads, its stack).
struct StartSome {
  unsigned allowed;
  bool out_of_memory = false;
  mutable unsigned started = 0;
  template <class F>
  std::jthread operator()(F&& f, unsigned t) const {
    if (started == allowed && out_of_memory) throw std::bad_alloc();
    if (started == allowed)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++started;
    return std::jthread(std::forward<F>(f), t);
  }
};

TEST(RunInThreads, EveryShareRunsOnceHoweverManyThreadsStart) {
  for (const bool out_of_memory : {false, true}) {
    for (const unsigned allowed : {0u, 1u, 3u, 7u}) {
      std::vector<std::atomic<int>> runs(8);
      RunInThreads(
          8, [&](unsigned t) { ++runs[t]; }, StartSome{allowed, out_of_memory});
      for (unsigned t = 0; t < runs.size(); ++t)
        EXPECT_EQ(runs[t].load(), 1) << "share " << t << " with " << allowed << " threads started"
                                     << (out_of_memory ? ", then no memory" : "");
    }
  }
}

// Of several failures the caller hears of the first share's, the one a
// single thread doing the shares in order would have met.
TEST(RunInThreads, OfSeveralFailuresTheFirstShareInOrderIsTold) {
  for (const unsigned allowed : {7u, 0u}) {
    try {
      RunInThreads(
          8,
          [&](unsigned t) {
            if (t == 2 || t == 5) throw std::runtime_error("share " + std::to_string(t));
          },
          StartSome{allowed});
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "share 2") << allowed << " threads started";
    }
  }
}

TEST(RunInThreads, AShareThatThrowsReachesTheCallerAfterAllAreDone) {
  const struct {
    const char* name;
    unsigned throwing;
    unsigned allowed;
  } cases[] = {
      {"the caller's share", 0, 7},
      {"another thread's", 5, 7},
      {"a share the caller took over", 6, 2},
  };
  for (const auto& c : cases) {
    std::atomic<int> done{0};
    try {
      RunInThreads(
          8,
          [&](unsigned t) {
            if (t == c.throwing) throw std::bad_alloc();
            ++done;
          },
          StartSome{c.allowed});
      ADD_FAILURE() << c.name << ": nothing was thrown";
    } catch (const std::bad_alloc&) {
    }
    EXPECT_EQ(done.load(), 7) << c.name;
  }
}

}  // namespace
}  // namespace tessary
