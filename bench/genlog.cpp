/*
 * Produces made-up session logs of an exact byte size, into a file or onto the end of a string.
 * Both ways go through Generate, which takes whole sessions from one Generator, gathers them into
 * chunks of about 1 MiB for a sink, and ends with a session padded to fill the remaining bytes.
 * The Generator carries a clock and a random state with a fixed seed from session to session, so
 * equal size and shape give equal bytes. Adding, removing or reordering a random draw therefore
 * changes the text that follows it. CachedLog builds on this by keeping a finished file for later
 * runs.
 */
#include "genlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "core/log_layout.h"

namespace tessary::bench {
namespace {

using tessary::layout::kAborted;
using tessary::layout::kCompleted;

// The state moves by an odd constant at each draw, so it passes through all 2^64 values before it
// repeats, and any seed will do, zero included.
class Random {
 public:
  Random() = default;
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // Only this step changes the state; the mixing below works on the copy, so it shapes the
    // result but not the sequence.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [lo, hi].
  unsigned Between(unsigned lo, unsigned hi) {
    // Needs lo <= hi, and not the full unsigned range, for which the divisor would wrap to 0.
    // Between(1, 3) takes a remainder of 0 to 2 and adds 1.
    return lo + static_cast<unsigned>(Next() % (hi - lo + 1));
  }
  // Chance(12) holds for the remainders 0 to 11; 0 never holds and 100 always does.
  bool Chance(unsigned percent) { return Next() % 100 < percent; }

 private:
  std::uint64_t state_ = 0x7E55A6Bu;
};

constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Windows-1251 words, as the writer's Russian messages put them in the log.
constexpr std::string_view kNode = "\xD3\xE7\xE5\xEB";                  // "Узел"
constexpr std::string_view kSent = "\xCF\xE5\xF0\xE5\xE4\xE0\xED\xEE";  // "Передано"
constexpr std::string_view kBytes = "\xE1\xE0\xE9\xF2";                 // "байт"

// Digits come out lowest first and are then copied backwards. The do loop lets 0 give "0", and ten
// places hold the largest 32-bit value, 4294967295.
void Number(std::string& out, unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// Exactly two characters whatever the value: 7 gives "07", and 123 gives "23".
void TwoDigits(std::string& out, unsigned value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// The clock only moves forward, within a session and between sessions, so the times in one log
// never run back.
class Generator {
 public:
  explicit Generator(bool long_sessions) : long_(long_sessions) {}

  // One whole session; with `size` nonzero it is padded with filler lines
  // to exactly that many bytes (at least ~1 KiB), in short lines whatever
  // the shape.
  void Session(std::string& out, std::size_t size = 0) {
    // `out` may already hold other sessions, so the sizes below are measured from here.
    const std::size_t begin = out.size();
    clock_ += rnd_.Between(1, 420);  // the pause since the last session
    // A padded session stays short even in a long log; long lines could use up the room it has to
    // fit into.
    const bool longer = long_ && size == 0;
    // The count includes the opening and closing lines: 8 leaves six between them, for i from 1 to
    // 6.
    const unsigned lines = size != 0 ? 8 : longer ? rnd_.Between(30, 60) : rnd_.Between(8, 20);
    const bool aborted = rnd_.Chance(12);
    unsigned address_line = rnd_.Chance(4) ? 0 : rnd_.Between(1, 3);
    // A rare huge session: a transfer of megabytes, which a read window
    // sees only in pieces; half of them name the address after the bulk.
    std::size_t bulk = 0;
    // The draw is made for long sessions alone, since && stops first for others. About one in
    // 20000 gets a bulk of 2 to 8 MiB.
    if (longer && rnd_.Next() % kHugeEvery == 0) {
      bulk = rnd_.Between(2u << 20, 8u << 20);
      // The last line before the closing one: with 30 lines, i ends at 28.
      if (rnd_.Chance(50)) address_line = lines - 2;
    }

    Prefix(out, tessary::layout::kSessionMark);
    out += rnd_.Chance(70) ? "Incoming, line " : "Outgoing, line ";
    Number(out, rnd_.Between(1, 16));
    out += "\r\n";
    for (unsigned i = 1; i + 1 < lines; ++i) {
      clock_ += rnd_.Between(0, 9);
      if (i == address_line) {
        Prefix(out, ' ');
        out += tessary::layout::kAddressLabel;
        out += ' ';
        Address(out);
      } else {
        // The array has six marks and a closing NUL, so sizeof is 7 and the highest index drawn is
        // 5.
        Prefix(out, kMarks[rnd_.Between(0, sizeof kMarks - 2)]);
        if (longer && rnd_.Chance(40))
          Transfer(out);
        else
          Message(out);
      }
      out += "\r\n";
      while (bulk != 0 && i == 3 && out.size() - begin < bulk) {
        clock_ += rnd_.Between(0, 1);
        Prefix(out, '+');
        Transfer(out);
        out += "\r\n";
      }
    }
    if (size != 0) {
      // The length of the closing line, CR LF included, must be known before padding; that is why
      // `aborted` is drawn at the start. `need` is unsigned, so `size` has to exceed what is
      // written plus this line. Generate passes about 4 KiB or more, while the seven short lines
      // take a few hundred bytes.
      std::size_t closing = kPrefix + (aborted ? kAborted.size() : kCompleted.size()) + 2;
      std::size_t need = size - (out.size() - begin) - closing;
      // With 91 bytes needed, a 40-character line takes 65 and leaves 26, which a line of one
      // character fills. With 90, a single line of 65 characters takes them all.
      while (need > 0) {
        // Text lines of 40 characters, the last one taking what is left
        // (a prefix of 23 and CR LF around at least one character); the
        // rest after a 40-character line is then never below 26.
        std::size_t text = need >= kPrefix + 40 + 2 + 26 ? 40 : need - 25;
        // The clock stands still here, so all filler lines bear the time of the last message.
        Prefix(out, ' ');
        out.append(text, '=');
        out += "\r\n";
        need -= kPrefix + text + 2;
      }
    }
    clock_ += rnd_.Between(0, 30);
    Prefix(out, ' ');
    out += aborted ? kAborted : kCompleted;
    out += "\r\n";
  }

  std::string_view Header() const { return "Session log, writer version 3.1\r\n"; }

 private:
  static constexpr char kMarks[] = " +-*<>";
  static constexpr std::uint64_t kHugeEvery = 20000;

  // Mark, blank, date "05 Mar 2002", blank, time "hh:mm:ss", blank.
  static constexpr std::size_t kPrefix =
      tessary::layout::kTimeAt + tessary::layout::kTimeLength + 1;
  void Prefix(std::string& out, char mark) {
    out.push_back(mark);
    out.push_back(' ');
    const std::uint64_t day = clock_ / 86400;
    // The date text is kept until the day changes, because working it out for every line would be
    // wasted effort. `date_day_` starts at a value no day reaches, so the first call fills it.
    if (day != date_day_) Date(day);
    out += date_;
    out.push_back(' ');
    // Second 30605 of a day gives 08:30:05: 30605 / 3600 is 8, 510 % 60 is 30, and the remainder
    // is 5.
    const unsigned s = static_cast<unsigned>(clock_ % 86400);
    TwoDigits(out, s / 3600);
    out.push_back(':');
    TwoDigits(out, s / 60 % 60);
    out.push_back(':');
    TwoDigits(out, s % 60);
    out.push_back(' ');
  }

  // The date of `day` days after 1 Jan 2002.
  void Date(std::uint64_t day) {
    date_day_ = day;
    // Days to civil date (proleptic Gregorian), counted from 1 Mar 0000:
    // 1 Jan 1970 is day 719468 of that count, 1 Jan 2002 day 11688 after it.
    const std::int64_t z = static_cast<std::int64_t>(day) + 719468 + 11688;
    // An era is 400 years, or 146097 days, after which the calendar repeats. For day 0, z is
    // 731156, so era is 5 and doe, the day within it, is 671.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. Day 671 gives year 1 of the era, and doy,
    // counted from 1 March, is 306.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day at the very end of the year. For doy 306,
    // mp is 10 and the day of the month 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the year that began in the March before, so they need one
    // more: 1 + 2000 + 1 is 2002 for day 0.
    const unsigned y = static_cast<unsigned>(yoe + era * 400 + (m <= 2));
    date_.clear();
    TwoDigits(date_, d);
    date_.push_back(' ');
    date_ += kMonths[m - 1];
    date_.push_back(' ');
    Number(date_, y);
  }

  // The peers call again and again, as in a real log: a few hundred often,
  // some thousands now and then; each peer's address is always the same.
  void Address(std::string& out) {
    const unsigned peer = rnd_.Chance(60) ? rnd_.Between(0, 299) : rnd_.Between(0, 19999);
    // A generator of its own, seeded by the peer number, makes the address depend on nothing else.
    // Drawing from `rnd_` here would give a peer a new address at each call.
    Random rnd(0x5EED0000u + peer);
    switch (rnd.Between(0, 3)) {
      case 0:
        out += "host-";
        Number(out, rnd.Between(1, 9999));
        out += ".example.org [10.";
        Number(out, rnd.Between(0, 255));
        out.push_back('.');
        Number(out, rnd.Between(0, 255));
        out.push_back('.');
        Number(out, rnd.Between(1, 254));
        out.push_back(']');
        break;
      case 1:
        out += "192.168.";
        Number(out, rnd.Between(0, 255));
        out.push_back('.');
        Number(out, rnd.Between(1, 254));
        out.push_back(':');
        Number(out, rnd.Between(1024, 65535));
        break;
      case 2:
        // These bytes are not valid UTF-8, so a reader of the log meets addresses that need
        // decoding.
        out += kNode;
        out.push_back(' ');
        Number(out, rnd.Between(1, 500));
        out += ", station ";
        Number(out, rnd.Between(1, 99));
        break;
      default:
        out += "gw";
        Number(out, rnd.Between(1, 40));
        out += ".branch-office.example.net";
        break;
    }
  }

  // Ten kinds with equal odds; the default takes the value 9.
  void Message(std::string& out) {
    switch (rnd_.Between(0, 9)) {
      case 0:
        out += "Link ";
        Number(out, rnd_.Between(10, 1000) * 64);
        out += " kbit/s";
        break;
      case 1:
        out += "Remote node ";
        Number(out, rnd_.Between(1, 9999));
        break;
      case 2:
        out += "Sending rep";
        Number(out, rnd_.Between(1, 999));
        out += ".zip";
        break;
      case 3:
        out += kSent;
        out.push_back(' ');
        Number(out, rnd_.Between(1, 900000));
        out.push_back(' ');
        out += kBytes;
        break;
      case 4:
        out += "CPS: ";
        Number(out, rnd_.Between(100, 4000));
        break;
      case 5:
        out += "Password ok";
        break;
      case 6:
        out += "Got ";
        Number(out, rnd_.Between(1, 120));
        out += " records";
        break;
      case 7:
        out += "Block size ";
        Number(out, rnd_.Between(1, 8) * 512);
        break;
      case 8:
        out += "Quality ";
        Number(out, rnd_.Between(10, 99));
        out += "%, retry ";
        Number(out, rnd_.Between(0, 5));
        break;
      default:
        out += "Nothing to send";
        break;
    }
  }

  // A transfer's summary, a few hundred bytes: the files of one batch.
  void Transfer(std::string& out) {
    static constexpr std::string_view kKinds[] = {".pkt", ".zip", ".tic", ".arc", ".txt"};
    // Whole file entries are added until this length is reached, so the line may pass it by part
    // of an entry, and then by the CPS figure.
    const std::size_t until = out.size() + rnd_.Between(180, 560);
    out += kSent;
    out += " batch ";
    Number(out, rnd_.Between(1, 99999));
    out += ":";
    while (out.size() < until) {
      out += " f";
      Number(out, rnd_.Between(1000, 99999999));
      out += kKinds[rnd_.Between(0, 4)];
      out.push_back(' ');
      Number(out, rnd_.Between(1, 4000000));
      out.push_back(' ');
      out += kBytes;
      out.push_back(',');
    }
    out += " CPS ";
    Number(out, rnd_.Between(100, 9000));
  }

  const bool long_;
  Random rnd_;
  std::uint64_t clock_ = 8 * 3600;  // 08:00:00 on the first day
  std::uint64_t date_day_ = UINT64_MAX;
  std::string date_;
};

constexpr std::size_t kTail = 4096;  // room kept for the last, padded session

// The sink receives exactly `size` bytes in total. The chunk it is given is cleared and filled
// again, so it must use the text before it returns.
template <class Sink>
void Generate(std::uint64_t size, bool long_sessions, Sink sink) {
  Generator gen(long_sessions);
  std::string chunk;
  chunk.reserve(1 << 20);
  std::uint64_t left = size;
  // The header is repeated and then cut to length: 40 bytes are one header of 33 and the "Session"
  // of the next. Size 0 hands over an empty chunk.
  if (size < kTail) {  // too small for a session: header lines only
    while (chunk.size() < size) chunk += gen.Header();
    chunk.resize(size);
    sink(chunk);
    return;
  }
  chunk += gen.Header();
  left -= chunk.size();
  std::string session;
  for (;;) {
    session.clear();
    gen.Session(session);
    // A session that does not fit is dropped, though the clock and random state have moved on.
    // Stopping here keeps about 4 KiB or more for the last one; in a long log it can be megabytes,
    // when a huge session was dropped.
    if (session.size() + kTail > left) break;
    chunk += session;
    left -= session.size();
    // Handing over a little early keeps short sessions within the reserved 1 MiB. Long ones may
    // make the chunk grow.
    if (chunk.size() >= (1u << 20) - 2048) {
      sink(chunk);
      chunk.clear();
    }
  }
  // Goes behind whatever the chunk still holds and brings the total to `size`.
  gen.Session(chunk, left);
  sink(chunk);
}

bool WriteLog(const std::string& path, std::uint64_t size, bool long_sessions) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  Generate(size, long_sessions, [&](const std::string& chunk) {
    std::size_t done = 0;
    // write may take only part of the chunk, so the loop goes on from `done`. After a failure `ok`
    // turns the remaining calls into no-ops, although Generate still runs to its end.
    while (ok && done < chunk.size()) {
      const ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write of nothing also counts as failure, or the loop might never end.
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  });
  // close may overwrite errno, so the value from a failed write is put back for the caller. When
  // close itself is the first to fail, its own errno stays.
  const int saved = errno;
  if (::close(fd) != 0 && ok) return false;
  errno = saved;
  return ok;
}

}  // namespace

// What `out` held stays in front. Each call starts a new Generator, so two calls of one size
// append the same text twice, header included.
void AppendLog(std::string& out, std::uint64_t size) {
  Generate(size, false, [&out](const std::string& chunk) { out += chunk; });
}

void AppendLongLog(std::string& out, std::uint64_t size) {
  Generate(size, true, [&out](const std::string& chunk) { out += chunk; });
}

bool GenerateLog(const std::string& path, std::uint64_t size) {
  return WriteLog(path, size, false);
}

bool GenerateLongLog(const std::string& path, std::uint64_t size) {
  return WriteLog(path, size, true);
}

// Returns 0 for text it cannot read, so a size of "0" counts as unreadable too. "64M" gives 64 <<
// 20, or 67108864.
std::uint64_t ParseSize(const std::string& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Tested before multiplying, with room for a last digit of 9, so value * 10 + 9 cannot
    // overflow.
    if (value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (i == 0) return 0;
  unsigned shift = 0;
  if (i < text.size()) {
    switch (text[i]) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        return 0;
    }
    ++i;
    // The multiplier is a power of 1024 in every spelling: "M", "MB", "Mi" and "MiB" mean the
    // same. A "B" straight after the digits is refused above.
    if (i < text.size() && (text[i] == 'i' || text[i] == 'B')) ++i;  // "MiB", "MB"
    if (i < text.size() && text[i] == 'B') ++i;
    if (i != text.size()) return 0;
  }
  // Bits shifted out would be lost without notice. With "G" the largest number accepted is
  // 17179869183.
  if (shift != 0 && value > (UINT64_MAX >> shift)) return 0;
  return value << shift;
}

// Returns the path of a usable log, or an empty string when generating fails. Only the file's kind
// and size are checked, not its text, so after a change to the generated text a caller needs a new
// name to get a new log.
std::string CachedLog(const std::string& name, std::uint64_t size,
                      const std::function<bool(const std::string&, std::uint64_t)>& generate) {
  std::error_code ec;
  // With an error code this call does not throw; without a temporary directory the log goes into
  // the current one.
  const auto dir = std::filesystem::temp_directory_path(ec);
  const std::string path = ((ec ? std::filesystem::path(".") : dir) / name).string();
  struct stat st {};
  // A larger file is accepted as well. One cut short by a failed write is too small and is
  // generated again.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) >= size) {
    return path;
  }
  std::printf("Generating %s (%llu bytes)...\n", path.c_str(),
              static_cast<unsigned long long>(size));
  // Shows the message before the work, which can take long for a large size.
  std::fflush(stdout);
  return generate(path, size) ? path : std::string();
}

}  // namespace tessary::bench
