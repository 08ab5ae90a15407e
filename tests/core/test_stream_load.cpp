// The load of a stream that may not end: each row handed on once final,
// whatever the pieces its bytes come in, as a load of the whole gives it; a
// bounded share of the table held; a stop and a bad time end it in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_stream.h"
#include "core/stream_loader.h"
#include "testkit.h"

namespace tessary {
namespace {

using test::LogLine;
using test::Row;

// A stream whose bytes come in pieces: each piece is there at once, and
// the next one only after a wait.
class Pieces final : public StreamCalls {
 public:
  Pieces(std::vector<std::string> pieces, int stop_at_wait)
      : pieces_(std::move(pieces)), stop_at_wait_(stop_at_wait) {}
  std::int64_t Read(void* buffer, std::size_t count, std::string&) override {
    // A read while nothing is there waits for the next piece.
    while (at_ == pieces_[piece_].size() && piece_ + 1 < pieces_.size()) Next();
    const std::size_t n = std::min(count, pieces_[piece_].size() - at_);
    std::copy_n(pieces_[piece_].data() + at_, n, static_cast<char*>(buffer));
    at_ += n;
    return static_cast<std::int64_t>(n);
  }
  bool Ready() override { return at_ < pieces_[piece_].size() || piece_ + 1 == pieces_.size(); }
  bool Wait(std::intptr_t) override {
    ++waits;
    if (waits == stop_at_wait_) return false;
    if (!Ready()) Next();
    return true;
  }
  bool Signalled(std::intptr_t) override { return false; }

  int waits = 0;
  // What the load had handed on when each wait began.
  std::vector<std::size_t> rows_at_wait;
  const std::size_t* handed = nullptr;

 private:
  void Next() {
    rows_at_wait.push_back(*handed);
    ++piece_;
    at_ = 0;
  }
  std::vector<std::string> pieces_;
  std::size_t piece_ = 0, at_ = 0;
  int stop_at_wait_;
};

struct Streamed {
  std::vector<Row> rows;
  std::vector<std::size_t> rows_at_wait;  // rows handed on when each piece was waited for
  std::size_t largest_batch = 0;
  StreamResult result;
};

Streamed Stream(std::vector<std::string> pieces, StreamOptions options = {}, int stop_at_wait = 0) {
  Streamed s;
  std::size_t handed = 0;
  auto calls = std::make_unique<Pieces>(std::move(pieces), stop_at_wait);
  Pieces& script = *calls;
  script.handed = &handed;
  ForwardFile file(std::move(calls), "stream");
  s.result = LoadStream(file, test::Clock24(), options,
                        [&](const CompactTable& table, std::size_t first, std::size_t last) {
                          for (std::size_t r = first; r < last; ++r) {
                            Row row;
                            for (std::size_t c = 0; c < kColumnCount; ++c)
                              row[c] = table.Cell(c, r);
                            s.rows.push_back(row);
                          }
                          handed += last - first;
                          s.largest_batch = std::max(s.largest_batch, last - first);
                          return true;
                        });
  s.rows_at_wait = script.rows_at_wait;
  return s;
}

std::string Session(int k, const char* end = "Session aborted") {
  const std::string start = "10:00:0" + std::to_string(k % 10);
  return LogLine('^', start, "start") +
         LogLine('>', start, "   Address : host" + std::to_string(k)) +
         LogLine('<', "10:01:0" + std::to_string(k % 10), end);
}

std::string Unmarked(int k) {
  const std::string start = "10:00:0" + std::to_string(k % 10);
  return LogLine('^', start, "start") + LogLine('<', "10:02:00", "still going");
}

// When each row comes: at its end marker, or once the next session begins.
TEST(StreamLoad, EachRowIsHandedOnOnceFinal) {
  const std::string a = Session(1), b = Unmarked(2), c = Session(3);
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::size_t> rows_at_wait;
  } cases[] = {
      {"a whole session with its marker is final at once", {a, b, c}, {1, 1}},
      {"one without a marker waits for the next to begin", {a + b, "^", c.substr(1)}, {1, 2}},
      {"a marker cut in two is final when its rest comes",
       {a.substr(0, a.size() - 8), a.substr(a.size() - 8), b},
       {0, 1}},
      {"a session cut before its last line waits",
       {a.substr(0, a.size() - 40), a.substr(a.size() - 40)},
       {0}},
      {"bytes before the first session are none", {"head\r\n", a}, {0}},
  };
  for (const auto& c : cases) {
    std::string all;
    for (const std::string& p : c.pieces) all += p;
    const Streamed s = Stream(c.pieces);
    EXPECT_EQ(s.rows_at_wait, c.rows_at_wait) << c.name;
    EXPECT_EQ(s.rows, test::LoadBytes(all).rows) << c.name;
    EXPECT_FALSE(s.result.error) << c.name;
  }
}

// Random logs in random pieces: the rows a load of the whole makes, each
// once, the small and the long sessions alike.
TEST(StreamLoad, RandomPiecesGiveTheWholeLoadsRows) {
  std::mt19937 random(5);
  for (int round = 0; round < 30; ++round) {
    std::string all = "preamble\r\n";
    const int sessions = 1 + static_cast<int>(random() % 40);
    for (int k = 0; k < sessions; ++k) {
      switch (random() % 4) {
        case 0:
          all += Unmarked(k);
          break;
        case 1:
          all += Session(k, "Session completed successfully");
          break;
        case 2:  // longer than the window and than what is held whole
          all += LogLine('^', "11:00:00", std::string(3000, 'x')) +
                 LogLine('<', "11:00:05", "Session aborted");
          break;
        default:
          all += Session(k);
          break;
      }
    }
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t n = std::min<std::size_t>(all.size() - at, 1 + random() % 200);
      pieces.push_back(all.substr(at, n));
      at += n;
    }
    StreamOptions options;
    options.window_bytes = 256;
    options.held_session_bytes = 1000;
    options.batch_rows = 1 + random() % 5;
    const Streamed s = Stream(pieces, options);
    EXPECT_EQ(s.rows, test::LoadBytes(all).rows) << round;
    EXPECT_FALSE(s.result.error) << round;
    EXPECT_EQ(s.result.rows, s.rows.size()) << round;
  }
}

// A stream that never waits is handed on in batches: the load holds no
// more of the table than one.
TEST(StreamLoad, AStreamThatNeverWaitsIsHandedOnInBatches) {
  std::string all;
  for (int k = 0; k < 1000; ++k) all += Session(k);
  StreamOptions options;
  options.batch_rows = 64;
  options.window_bytes = 1024;  // about ten sessions
  const Streamed s = Stream({all}, options);
  EXPECT_EQ(s.rows.size(), 1000u);
  // A batch is handed on at the read after it is full.
  EXPECT_LE(s.largest_batch, 64u + 11u);
}

// A bad time in a final row ends the load after the rows before it; one
// in the unfinished last row does not, as its rest may yet come.
TEST(StreamLoad, ABadTimeInAFinalRowEndsIt) {
  const std::string good = Session(1), bad = LogLine('^', "10:00:00", "x") +
                                             LogLine('<', "1O:00:09", "Session aborted");
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::size_t rows;
    bool error;
  } cases[] = {
      {"final by its marker", {good, bad, good}, 1, true},
      {"final by the next session", {good + bad.substr(0, bad.size() - 17), "\r\n", good}, 1, true},
      {"final at the stream's end", {good, bad.substr(0, bad.size() - 17)}, 1, true},
      {"completed later", {good, good.substr(0, 16), good.substr(16)}, 2, false},
  };
  for (const auto& c : cases) {
    const Streamed s = Stream(c.pieces);
    EXPECT_EQ(s.rows.size(), c.rows) << c.name;
    EXPECT_EQ(s.result.error.has_value(), c.error) << c.name;
    if (s.result.error) {
      EXPECT_EQ(s.result.error->kind(), ErrorKind::kInvalidTime) << c.name;
    }
  }
  // Ended there: the pieces after it are not read.
  const Streamed s = Stream({good, bad, good, good, good});
  EXPECT_EQ(s.rows_at_wait.size(), 1u);
}

// A stop while it waits: what was final is handed on, the unfinished last
// session is not.
TEST(StreamLoad, AStopHandsOnWhatWasFinal) {
  const std::string a = Session(1), b = Unmarked(2);
  const Streamed s = Stream({a + b, b, a}, {}, 2);
  EXPECT_TRUE(s.result.stopped);
  EXPECT_FALSE(s.result.error);
  std::vector<Row> final_rows = test::LoadBytes(a + b + b).rows;
  final_rows.pop_back();
  EXPECT_EQ(s.rows, final_rows);
}

// A read that fails after some rows: they are handed on, then the error.
TEST(StreamLoad, AReadErrorAfterRowsHandsThemOn) {
  class Failing final : public StreamCalls {
   public:
    std::int64_t Read(void* buffer, std::size_t count, std::string& reason) override {
      if (sent_) {
        reason = "Input/output error";
        return -1;
      }
      sent_ = true;
      const std::string bytes = Session(1) + Session(2);
      const std::size_t n = std::min(count, bytes.size());
      std::copy_n(bytes.data(), n, static_cast<char*>(buffer));
      return static_cast<std::int64_t>(n);
    }
    bool Ready() override { return true; }
    bool Wait(std::intptr_t) override { return true; }
    bool Signalled(std::intptr_t) override { return false; }

   private:
    bool sent_ = false;
  };
  ForwardFile file(std::make_unique<Failing>(), "failing");
  std::size_t rows = 0;
  const StreamResult result =
      LoadStream(file, test::Clock24(), {}, [&](const CompactTable&, std::size_t f, std::size_t l) {
        rows += l - f;
        return true;
      });
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->kind(), ErrorKind::kCannotRead);
  EXPECT_EQ(rows, 2u);
}

}  // namespace
}  // namespace tessary
