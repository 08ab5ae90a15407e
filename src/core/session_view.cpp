#include "core/session_view.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "core/cp1251.h"
#include "core/log_layout.h"
#include "core/threads.h"

namespace tessary {
namespace {

// Each byte's lower case in Windows-1251, from the code page's own letters:
// a byte whose character has a lower case in the page maps to that byte.
const std::array<unsigned char, 256>& LowerTable() {
  static const std::array<unsigned char, 256> kTable = [] {
    std::array<char16_t, 256> unicode{};
    for (unsigned b = 0; b < 256; ++b) unicode[b] = Cp1251ToUnicode(static_cast<unsigned char>(b));
    const auto lower = [](char16_t u) -> char16_t {
      if (u >= u'A' && u <= u'Z') return static_cast<char16_t>(u + 0x20);
      if (u >= 0x0410 && u <= 0x042F) return static_cast<char16_t>(u + 0x20);  // А-Я
      if (u >= 0x0400 && u <= 0x040F) return static_cast<char16_t>(u + 0x50);  // Ё, Ђ, Є, ...
      if (u == 0x0490) return 0x0491;                                          // Ґ
      return u;
    };
    std::array<unsigned char, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
      table[b] = static_cast<unsigned char>(b);
      const char16_t l = lower(unicode[b]);
      if (l == unicode[b]) continue;
      for (unsigned c = 0; c < 256; ++c)
        if (unicode[c] == l) table[b] = static_cast<unsigned char>(c);
    }
    return table;
  }();
  return kTable;
}

std::uint32_t Session32(std::size_t session) { return static_cast<std::uint32_t>(session); }

std::size_t SessionsOf(const CompactTable& table) {
  const std::size_t sessions = table.RowCount() == 0 ? 0 : table.RowCount() - 1;
  if (sessions > UINT32_MAX) throw std::length_error("a view holds at most 2^32 - 1 sessions");
  return sessions;
}

std::atomic<std::size_t> min_rows_per_thread{16384};

unsigned Threads(unsigned threads) { return std::max(threads, 1u); }

// Threads for `n` items: no more than give each the least share.
unsigned ThreadsFor(std::size_t n, unsigned threads) {
  const std::size_t least = std::max<std::size_t>(min_rows_per_thread.load(), 1);
  return static_cast<unsigned>(std::clamp<std::size_t>(n / least, 1, Threads(threads)));
}

// Sorts `items` by operator< on `threads` threads: slices sorted at once,
// then merged pairwise. The order must be total, so that the result is the
// one sorted order.
template <class T>
void ParallelSort(std::vector<T>& items, unsigned threads) {
  const std::size_t n = items.size();
  const unsigned slices = ThreadsFor(n, threads);
  if (slices == 1) {
    std::sort(items.begin(), items.end());
    return;
  }
  std::vector<std::size_t> bounds(slices + 1);
  for (unsigned s = 0; s <= slices; ++s) bounds[s] = n * s / slices;
  RunInThreads(slices, [&](unsigned s) {
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(bounds[s]),
              items.begin() + static_cast<std::ptrdiff_t>(bounds[s + 1]));
  });
  std::vector<T> other(n);
  std::vector<T>* from = &items;
  std::vector<T>* to = &other;
  while (bounds.size() > 2) {
    const unsigned pairs = static_cast<unsigned>((bounds.size() - 1) / 2);
    const bool odd = (bounds.size() - 1) % 2 != 0;
    RunInThreads(pairs + (odd ? 1 : 0), [&](unsigned p) {
      const auto at = [&](std::size_t i) { return from->begin() + static_cast<std::ptrdiff_t>(i); };
      const auto out = to->begin() + static_cast<std::ptrdiff_t>(bounds[2 * p]);
      if (p == pairs) {  // the odd slice out, copied as it is
        std::copy(at(bounds[2 * p]), at(bounds[2 * p + 1]), out);
        return;
      }
      std::merge(at(bounds[2 * p]), at(bounds[2 * p + 1]), at(bounds[2 * p + 1]),
                 at(bounds[2 * p + 2]), out);
    });
    std::vector<std::size_t> next;
    for (std::size_t i = 0; i < bounds.size(); i += 2) next.push_back(bounds[i]);
    if (next.back() != n) next.push_back(n);
    bounds.swap(next);
    std::swap(from, to);
  }
  if (from != &items) items.swap(*from);
}

// Eight bytes of `text` from `offset`, the first the highest, zeros past
// its end: keys that order as the texts' bytes do.
std::uint64_t KeyAt(std::string_view text, std::size_t offset) {
  unsigned char bytes[8] = {};
  if (offset < text.size())
    std::memcpy(bytes, text.data() + offset, std::min<std::size_t>(8, text.size() - offset));
  std::uint64_t key = 0;
  for (const unsigned char b : bytes) key = key << 8 | b;  // one load and a byte swap
  return key;
}

// An id with sixteen bytes of its text from some offset.
struct Keyed {
  std::uint64_t high;
  std::uint64_t low;
  std::uint32_t id;
  bool operator<(const Keyed& o) const {
    return high != o.high ? high < o.high : low != o.low ? low < o.low : id < o.id;
  }
  bool SameKey(const Keyed& o) const { return high == o.high && low == o.low; }
};

void KeyFrom(const AddressBook& book, Keyed& k, std::size_t offset) {
  const std::string_view text = book.Text(k.id);
  k.high = KeyAt(text, offset);
  k.low = KeyAt(text, offset + 8);
}

bool AllLonger(const AddressBook& book, const Keyed* begin, const Keyed* end, std::size_t offset) {
  for (const Keyed* k = begin; k != end; ++k)
    if (book.Text(k->id).size() <= offset) return false;
  return true;
}

void SortTies(const AddressBook& book, Keyed* begin, Keyed* end, std::size_t offset);

// Sorts a run of ids whose texts agree before `offset` by the rest of
// their texts, sixteen bytes at a time, the ties of each step sorted on.
// Texts that end in the same bytes (a text and the same one with NULs after
// it) are told apart by the texts themselves.
void SortRun(const AddressBook& book, Keyed* begin, Keyed* end, std::size_t offset) {
  if (!AllLonger(book, begin, end, offset)) {
    std::sort(begin, end,
              [&](const Keyed& a, const Keyed& b) { return book.Text(a.id) < book.Text(b.id); });
    return;
  }
  for (Keyed* k = begin; k != end; ++k) KeyFrom(book, *k, offset);
  std::sort(begin, end);
  SortTies(book, begin, end, offset + 16);
}

// Sorts on each run of equal keys in [begin, end), sorted by the keys of
// the bytes before `offset`.
void SortTies(const AddressBook& book, Keyed* begin, Keyed* end, std::size_t offset) {
  for (Keyed* run = begin; run != end;) {
    Keyed* stop = run + 1;
    while (stop != end && stop->SameKey(*run)) ++stop;
    if (stop - run > 1) SortRun(book, run, stop, offset);
    run = stop;
  }
}

// Each id's place in the book's byte order, from 1 (0 is kept for no
// address and the empty text); holes of the ids get 0.
std::vector<std::uint32_t> AddressRanks(const AddressBook& book, unsigned threads) {
  const std::size_t limit = book.IdLimit();
  const unsigned t_count = ThreadsFor(limit, threads);
  std::vector<std::vector<Keyed>> parts(t_count);
  RunInThreads(t_count, [&](unsigned t) {
    const std::size_t from = limit * t / t_count, to = limit * (t + 1) / t_count;
    for (std::size_t id = from; id < to; ++id)
      if (book.Contains(static_cast<AddressId>(id))) {
        Keyed k{0, 0, static_cast<AddressId>(id)};
        KeyFrom(book, k, 0);
        parts[t].push_back(k);
      }
  });
  std::vector<Keyed> keyed;
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  keyed.reserve(total);
  for (auto& p : parts) {
    keyed.insert(keyed.end(), p.begin(), p.end());
    std::vector<Keyed>().swap(p);
  }
  ParallelSort(keyed, threads);
  // The runs of equal first bytes, sorted on: a large one on all threads,
  // the small ones shared out by place.
  struct Run {
    std::size_t from, to, offset;  // the bytes before `offset` sorted
  };
  std::vector<Run> runs, large;
  const std::size_t big =
      std::max<std::size_t>(keyed.size() / (4 * t_count), min_rows_per_thread.load() / 16);
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i + 1;
    while (j < keyed.size() && keyed[j].SameKey(keyed[i])) ++j;
    if (j - i > 1) (j - i > big && t_count > 1 ? large : runs).push_back({i, j, 16});
    i = j;
  }
  for (const Run& l : large) {
    Keyed* const begin = keyed.data() + l.from;
    Keyed* const end = keyed.data() + l.to;
    if (!AllLonger(book, begin, end, 16)) {
      runs.push_back(l);
      continue;
    }
    std::vector<Keyed> run(begin, end);
    RunInThreads(t_count, [&](unsigned t) {
      for (std::size_t i = run.size() * t / t_count; i < run.size() * (t + 1) / t_count; ++i)
        KeyFrom(book, run[i], 16);
    });
    ParallelSort(run, threads);
    std::copy(run.begin(), run.end(), begin);
    for (std::size_t i = l.from; i < l.to;) {
      std::size_t j = i + 1;
      while (j < l.to && keyed[j].SameKey(keyed[i])) ++j;
      if (j - i > 1) runs.push_back({i, j, 32});
      i = j;
    }
  }
  RunInThreads(t_count, [&](unsigned t) {
    for (std::size_t r = t; r < runs.size(); r += t_count)
      SortRun(book, keyed.data() + runs[r].from, keyed.data() + runs[r].to, runs[r].offset);
  });
  std::vector<std::uint32_t> ranks(limit, 0);
  // The empty text, an address line with nothing after the label, is no
  // address, as a session without the line.
  for (std::size_t i = 0; i < keyed.size(); ++i)
    ranks[keyed[i].id] = book.Text(keyed[i].id).empty() ? 0 : static_cast<std::uint32_t>(i + 1);
  return ranks;
}

bool IsRaw(const CompactTable& table, std::uint32_t session) {
  return !table.HasValues(SessionNumber{session});
}

// The order of two sessions of a view, for merging a few into many: by the
// column, ties and raw rows in file order, raw rows last.
class Before {
 public:
  Before(const CompactTable& table, ViewOrder order) : table_(table), order_(order) {}
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    if (order_.column == ViewColumn::kFile) return a < b;
    const std::optional<RowValues> va = table_.Values(SessionNumber{a});
    const std::optional<RowValues> vb = table_.Values(SessionNumber{b});
    if (!va || !vb) return va ? true : vb ? false : a < b;
    int c = 0;
    switch (order_.column) {
      case ViewColumn::kStart: {
        const std::int64_t sa = std::int64_t{va->day} * 86400 + va->second;
        const std::int64_t sb = std::int64_t{vb->day} * 86400 + vb->second;
        c = sa < sb ? -1 : sa > sb ? 1 : 0;
        break;
      }
      case ViewColumn::kDuration:
        c = va->duration_ms < vb->duration_ms ? -1 : va->duration_ms > vb->duration_ms ? 1 : 0;
        break;
      case ViewColumn::kAddress: {
        const AddressId ia = table_.Address(SessionNumber{a});
        const AddressId ib = table_.Address(SessionNumber{b});
        if (ia == ib) break;
        const std::string_view ta =
            ia == kNoAddressId ? std::string_view() : table_.AddressText(ia);
        const std::string_view tb =
            ib == kNoAddressId ? std::string_view() : table_.AddressText(ib);
        c = ta.compare(tb);
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
        break;
      }
      case ViewColumn::kFile:
        break;
    }
    if (order_.descending) c = -c;
    return c != 0 ? c < 0 : a < b;
  }

 private:
  const CompactTable& table_;
  ViewOrder order_;
};

// Puts `rows` in `order`: the value rows by a 64-bit key with the session
// below it, the raw rows after them as they came (in file order).
void SortRows(const CompactTable& table, const ViewOrder& order, ViewRows& rows, unsigned threads) {
  if (order.column == ViewColumn::kFile) {
    if (!std::is_sorted(rows.begin(), rows.end())) ParallelSort(rows, threads);
    return;
  }
  // A few rows (a view extended, a narrow filter) are sorted by comparing
  // them, not by keys that rank the whole book.
  if (rows.size() < min_rows_per_thread.load() / 4 ||
      (order.column == ViewColumn::kAddress && rows.size() * 16 < table.Addresses().Size())) {
    const Before before(table, order);
    if (ThreadsFor(rows.size(), threads) == 1) {
      std::sort(rows.begin(), rows.end(), before);
    } else {
      struct Item {
        std::uint32_t session;
        const Before* before;
        bool operator<(const Item& o) const { return (*before)(session, o.session); }
      };
      std::vector<Item> items;
      items.reserve(rows.size());
      for (const std::uint32_t r : rows) items.push_back({r, &before});
      ParallelSort(items, threads);
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = items[i].session;
    }
    return;
  }
  const unsigned t_count = ThreadsFor(rows.size(), threads);
  std::vector<std::uint32_t> ranks;
  if (order.column == ViewColumn::kAddress) ranks = AddressRanks(table.Addresses(), threads);
  // The start as an offset from the view's earliest, so that it fits in
  // 32 bits; a span past 136 years takes the wide key.
  std::int64_t low = INT64_MAX, high = INT64_MIN;
  if (order.column == ViewColumn::kStart) {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans(t_count, {INT64_MAX, INT64_MIN});
    RunInThreads(t_count, [&](unsigned t) {
      const std::size_t from = rows.size() * t / t_count, to = rows.size() * (t + 1) / t_count;
      for (std::size_t i = from; i < to; ++i)
        if (const auto s = table.Start(SessionNumber{rows[i]})) {
          spans[t].first = std::min(spans[t].first, *s);
          spans[t].second = std::max(spans[t].second, *s);
        }
    });
    for (const auto& s : spans) low = std::min(low, s.first), high = std::max(high, s.second);
  }
  const bool wide = order.column == ViewColumn::kStart && low <= high && high - low > UINT32_MAX;
  const auto key32 = [&](std::uint32_t session) -> std::uint32_t {
    const SessionNumber s{session};
    switch (order.column) {
      case ViewColumn::kStart:
        return static_cast<std::uint32_t>(*table.Start(s) - low);
      case ViewColumn::kDuration:
        return *table.DurationMs(s);
      case ViewColumn::kAddress: {
        const AddressId id = table.Address(s);
        return id == kNoAddressId ? 0 : ranks[id];
      }
      case ViewColumn::kFile:
        break;
    }
    return 0;
  };
  // Each slice's value rows keyed and its raw rows kept aside, in order.
  std::vector<std::vector<std::uint32_t>> raw(t_count);
  std::vector<std::size_t> counts(t_count + 1, 0);
  RunInThreads(t_count, [&](unsigned t) {
    const std::size_t from = rows.size() * t / t_count, to = rows.size() * (t + 1) / t_count;
    for (std::size_t i = from; i < to; ++i)
      if (IsRaw(table, rows[i])) raw[t].push_back(rows[i]);
    counts[t + 1] = to - from - raw[t].size();
  });
  for (unsigned t = 0; t < t_count; ++t) counts[t + 1] += counts[t];
  ViewRows sorted;
  sorted.reserve(rows.size());
  if (!wide) {
    std::vector<std::uint64_t> keys(counts[t_count]);
    RunInThreads(t_count, [&](unsigned t) {
      const std::size_t from = rows.size() * t / t_count, to = rows.size() * (t + 1) / t_count;
      std::size_t k = counts[t];
      for (std::size_t i = from; i < to; ++i) {
        if (IsRaw(table, rows[i])) continue;
        std::uint32_t key = key32(rows[i]);
        if (order.descending) key = ~key;
        keys[k++] = std::uint64_t{key} << 32 | rows[i];
      }
    });
    ParallelSort(keys, threads);
    for (const std::uint64_t k : keys) sorted.push_back(static_cast<std::uint32_t>(k));
  } else {
    struct Wide {
      std::uint64_t key;
      std::uint32_t session;
      bool operator<(const Wide& o) const {
        return key != o.key ? key < o.key : session < o.session;
      }
    };
    std::vector<Wide> keys(counts[t_count]);
    RunInThreads(t_count, [&](unsigned t) {
      const std::size_t from = rows.size() * t / t_count, to = rows.size() * (t + 1) / t_count;
      std::size_t k = counts[t];
      for (std::size_t i = from; i < to; ++i) {
        const std::optional<std::int64_t> s = table.Start(SessionNumber{rows[i]});
        if (!s) continue;
        std::uint64_t key = static_cast<std::uint64_t>(*s - low);
        if (order.descending) key = ~key;
        keys[k++] = {key, rows[i]};
      }
    });
    ParallelSort(keys, threads);
    for (const Wide& k : keys) sorted.push_back(k.session);
  }
  for (const auto& r : raw) sorted.insert(sorted.end(), r.begin(), r.end());
  rows.swap(sorted);
}

// Whether a session passes the filter; `match` is the view's memo of the
// address ids, filled where it is 0.
class Passes {
 public:
  Passes(const CompactTable& table, const ViewFilter& filter, const std::uint8_t* match)
      : table_(table),
        filter_(filter),
        match_(match),
        address_only_(!filter.address.empty() && !filter.from && !filter.to && !filter.end &&
                      !filter.min_duration_ms) {}

  bool operator()(std::uint32_t session) {
    const SessionNumber s{session};
    if (address_only_) {
      // The usual find: the row's id alone, most of the time.
      const AddressId id = table_.Address(s);
      if (id != kNoAddressId) return Matches(id);
      return !table_.HasValues(s) &&
             ContainsAnyCase(SessionAddress(table_, s, scratch_), filter_.address);
    }
    if (filter_.end && table_.End(s) != *filter_.end) return false;
    const std::optional<RowValues> values = table_.Values(s);
    if (!values) {
      if (filter_.from || filter_.to || filter_.min_duration_ms) return false;
      return filter_.address.empty() ||
             ContainsAnyCase(SessionAddress(table_, s, scratch_), filter_.address);
    }
    const std::int64_t start = std::int64_t{values->day} * 86400 + values->second;
    if (filter_.from && start < *filter_.from) return false;
    if (filter_.to && start > *filter_.to) return false;
    if (filter_.min_duration_ms && values->duration_ms < *filter_.min_duration_ms) return false;
    if (filter_.address.empty()) return true;
    const AddressId id = table_.Address(s);
    return id != kNoAddressId && Matches(id);
  }

 private:
  const CompactTable& table_;
  const ViewFilter& filter_;
  bool Matches(AddressId id) const {
    const std::uint8_t m = match_[id];
    return m != 0 ? m == 2 : ContainsAnyCase(table_.AddressText(id), filter_.address);
  }

  const std::uint8_t* match_;
  bool address_only_;
  RowCells scratch_;
};

// The sessions from..to - 1 that pass, in file order, on `threads`
// threads; the memo of the ids must be filled for every id they name.
ViewRows FilterRange(const CompactTable& table, const SessionView& view, std::size_t from,
                     std::size_t to, unsigned threads) {
  const unsigned t_count = ThreadsFor(to - from, threads);
  std::vector<ViewRows> parts(t_count);
  const std::uint8_t* match = view.address_match.data();
  RunInThreads(t_count, [&](unsigned t) {
    const std::size_t a = from + (to - from) * t / t_count;
    const std::size_t b = from + (to - from) * (t + 1) / t_count;
    Passes passes(table, view.filter, match);
    ViewRows& out = parts[t];
    if (view.filter.Empty()) {
      out.resize(b - a);
      for (std::size_t i = a; i < b; ++i) out[i - a] = Session32(i);
      return;
    }
    for (std::size_t i = a; i < b; ++i)
      if (passes(Session32(i))) out.push_back(Session32(i));
  });
  if (t_count == 1) return std::move(parts[0]);
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  ViewRows rows;
  rows.reserve(total);
  for (const auto& p : parts) rows.insert(rows.end(), p.begin(), p.end());
  return rows;
}

// Looks at every id of the book not yet looked at, on `threads` threads.
void MatchAddresses(const CompactTable& table, SessionView& view, unsigned threads) {
  if (view.filter.address.empty()) {
    view.address_match.clear();
    return;
  }
  const AddressBook& book = table.Addresses();
  const std::size_t limit = book.IdLimit();
  view.address_match.resize(limit, 0);
  const unsigned t_count = ThreadsFor(limit, threads);
  RunInThreads(t_count, [&](unsigned t) {
    // Slices of whole cache lines, so that no two threads write one.
    const std::size_t from = (limit * t / t_count) & ~std::size_t{63};
    const std::size_t to =
        t + 1 == t_count ? limit : (limit * (t + 1) / t_count) & ~std::size_t{63};
    for (std::size_t id = from; id < to; ++id) {
      std::uint8_t& m = view.address_match[id];
      if (m != 0 || !book.Contains(static_cast<AddressId>(id))) continue;
      m = ContainsAnyCase(book.Text(static_cast<AddressId>(id)), view.filter.address) ? 2 : 1;
    }
  });
}

}  // namespace

void SetViewMinRowsPerThread(std::size_t rows) { min_rows_per_thread = rows; }

bool ContainsAnyCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (part.size() > text.size()) return false;
  const auto& lower = LowerTable();
  // The part in lower case, on the stack for the usual short one.
  unsigned char small[64];
  std::vector<unsigned char> large;
  unsigned char* folded = small;
  if (part.size() > sizeof small) {
    large.resize(part.size());
    folded = large.data();
  }
  for (std::size_t i = 0; i < part.size(); ++i)
    folded[i] = lower[static_cast<unsigned char>(part[i])];
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t last = text.size() - part.size();
  const unsigned char first = folded[0];
  for (std::size_t i = 0; i <= last; ++i) {
    if (lower[t[i]] != first) continue;
    std::size_t j = 1;
    while (j < part.size() && lower[t[i + j]] == folded[j]) ++j;
    if (j == part.size()) return true;
  }
  return false;
}

std::string_view SessionAddress(const CompactTable& table, SessionNumber session,
                                RowCells& scratch) {
  if (table.HasValues(session)) {
    const AddressId id = table.Address(session);
    return id == kNoAddressId ? std::string_view() : table.AddressText(id);
  }
  table.Row(RowOfSession(session).value, scratch);
  const std::string_view cell = scratch.cells[2];
  return cell == layout::kNoAddress ? std::string_view() : cell;
}

SessionView MakeView(const CompactTable& table, const ViewFilter& filter, const ViewOrder& order,
                     unsigned threads) {
  SessionView view;
  view.filter = filter;
  view.order = order;
  view.sessions = SessionsOf(table);
  MatchAddresses(table, view, threads);
  view.rows = FilterRange(table, view, 0, view.sessions, threads);
  SortRows(table, order, view.rows, threads);
  return view;
}

void SortView(const CompactTable& table, const ViewOrder& order, SessionView& view,
              unsigned threads) {
  ViewRows rows = view.rows;
  SortRows(table, order, rows, threads);
  view.rows.swap(rows);
  view.order = order;
}

void ExtendView(const CompactTable& table, std::size_t rows_kept, SessionView& view,
                unsigned threads) {
  if (rows_kept == 0) {
    view = MakeView(table, view.filter, view.order, threads);
    return;
  }
  const std::size_t sessions = SessionsOf(table);
  const std::size_t first = std::min({rows_kept, view.sessions, sessions});
  SessionView next;
  next.filter = view.filter;
  next.order = view.order;
  next.sessions = sessions;
  next.address_match = view.address_match;
  MatchAddresses(table, next, threads);
  ViewRows added = FilterRange(table, next, first, sessions, threads);
  SortRows(table, next.order, added, threads);
  // The kept rows, in order, without those read again.
  next.rows.reserve(view.rows.size() + added.size());
  const Before before(table, next.order);
  if (added.size() * 16 < view.rows.size()) {
    // A few: each put where it belongs in the kept rows.
    ViewRows kept;
    kept.reserve(view.rows.size());
    for (const std::uint32_t s : view.rows)
      if (s < first) kept.push_back(s);
    auto from = kept.begin();
    for (const std::uint32_t s : added) {
      const auto at = std::upper_bound(from, kept.end(), s, before);
      next.rows.insert(next.rows.end(), from, at);
      next.rows.push_back(s);
      from = at;
    }
    next.rows.insert(next.rows.end(), from, kept.end());
  } else {
    ViewRows kept;
    kept.reserve(view.rows.size());
    for (const std::uint32_t s : view.rows)
      if (s < first) kept.push_back(s);
    next.rows.resize(kept.size() + added.size());
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), next.rows.begin(), before);
  }
  view = std::move(next);
}

// ---- The summary ----

namespace {

void Merge(ViewSummary::Totals& into, const ViewSummary::Totals& t) {
  into.sessions += t.sessions;
  into.aborted += t.aborted;
  into.no_end += t.no_end;
  into.total_ms += t.total_ms;
  into.longest_ms = std::max(into.longest_ms, t.longest_ms);
  into.first = std::min(into.first, t.first);
  into.last = std::max(into.last, t.last);
}

}  // namespace

ViewSummary::Totals& ViewSummary::KeyTotals(const CompactTable& table, SessionNumber session,
                                            RowCells& scratch) {
  if (table.HasValues(session)) {
    const AddressId id = table.Address(session);
    return id == kNoAddressId || table.AddressText(id).empty() ? none_ : by_id_[id];
  }
  const std::string_view text = SessionAddress(table, session, scratch);
  if (text.empty()) return none_;
  const AddressId id = table.Addresses().Find(text);
  if (id != kNoAddressId) return by_id_[id];
  const auto found = by_text_.find(text);
  if (found != by_text_.end()) return found->second;
  return by_text_.emplace(std::string(text), Totals{}).first->second;
}

void ViewSummary::Count(Totals& totals, const CompactTable& table, SessionNumber session) {
  ++totals.sessions;
  ++sessions_;
  const SessionEnd end = table.End(session);
  totals.aborted += end == SessionEnd::kAborted;
  totals.no_end += end == SessionEnd::kNone;
  const std::optional<RowValues> values = table.Values(session);
  if (!values) return;
  totals.total_ms += values->duration_ms;
  totals.longest_ms = std::max(totals.longest_ms, values->duration_ms);
  const std::int64_t start = std::int64_t{values->day} * 86400 + values->second;
  totals.first = std::min(totals.first, start);
  totals.last = std::max(totals.last, start);
}

void ViewSummary::CountLast(const CompactTable& table, std::uint32_t session, RowCells& scratch) {
  const SessionNumber s{session};
  Totals& totals = KeyTotals(table, s, scratch);
  last_counted_ = true;
  before_last_ = totals;
  last_id_ = kNoAddressId;
  last_text_.clear();
  if (&totals != &none_) {
    const auto found = std::find_if(by_text_.begin(), by_text_.end(),
                                    [&](const auto& entry) { return &entry.second == &totals; });
    if (found != by_text_.end())
      last_text_ = found->first;
    else
      last_id_ = static_cast<AddressId>(&totals - by_id_.data());
  }
  Count(totals, table, s);
}

ViewSummary SummarizeView(const CompactTable& table, const ViewRows& rows, unsigned threads) {
  ViewSummary summary;
  const std::size_t sessions = SessionsOf(table);
  summary.counted_ = sessions;
  const std::size_t limit = table.Addresses().IdLimit();
  summary.by_id_.resize(limit);
  const std::uint32_t last = sessions == 0 ? UINT32_MAX : Session32(sessions - 1);
  const AddressId empty = table.Addresses().Find({});
  const unsigned t_count = ThreadsFor(rows.size(), threads);
  // Each thread counts the ids of its own slice of them, whole cache lines
  // apart; the first also the sessions with no address, and keeps the raw
  // rows for after.
  std::vector<std::size_t> counted(t_count, 0);
  // Each row's id once, so that the threads of the ids read four bytes a
  // row, not the table's sixteen; raw rows and the table's last session get
  // kRawRow and are counted after.
  constexpr AddressId kRawRow = kNoAddressId - 1;
  std::vector<AddressId> ids(rows.size());
  RunInThreads(t_count, [&](unsigned t) {
    const std::size_t a = rows.size() * t / t_count, b = rows.size() * (t + 1) / t_count;
    for (std::size_t i = a; i < b; ++i) {
      const SessionNumber s{rows[i]};
      AddressId id = table.Address(s);
      if (id == kNoAddressId && !table.HasValues(s)) id = kRawRow;
      ids[i] = rows[i] == last ? kRawRow : id == empty ? kNoAddressId : id;
    }
  });
  RunInThreads(t_count, [&](unsigned t) {
    constexpr std::size_t kLine = 64;  // ids a bound is a multiple of
    const std::size_t from = t == 0 ? 0 : limit * t / t_count / kLine * kLine;
    const std::size_t to = t + 1 == t_count ? limit : limit * (t + 1) / t_count / kLine * kLine;
    std::size_t n = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const AddressId id = ids[i];
      if (id == kRawRow || (id == kNoAddressId ? t != 0 : id < from || id >= to)) continue;
      const SessionNumber s{rows[i]};
      const std::optional<RowValues> values = table.Values(s);
      ViewSummary::Totals& totals = id == kNoAddressId ? summary.none_ : summary.by_id_[id];
      ++totals.sessions;
      ++n;
      const SessionEnd end = table.End(s);
      totals.aborted += end == SessionEnd::kAborted;
      totals.no_end += end == SessionEnd::kNone;
      totals.total_ms += values->duration_ms;
      totals.longest_ms = std::max(totals.longest_ms, values->duration_ms);
      const std::int64_t start = std::int64_t{values->day} * 86400 + values->second;
      totals.first = std::min(totals.first, start);
      totals.last = std::max(totals.last, start);
    }
    counted[t] = n;
  });
  ViewRows raw;
  bool has_last = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (ids[i] != kRawRow) continue;
    if (rows[i] == last)
      has_last = true;
    else
      raw.push_back(rows[i]);
  }
  for (const std::size_t n : counted) summary.sessions_ += n;
  RowCells scratch;
  for (const std::uint32_t session : raw)
    summary.Count(summary.KeyTotals(table, SessionNumber{session}, scratch), table,
                  SessionNumber{session});
  if (has_last) summary.CountLast(table, last, scratch);
  return summary;
}

void ExtendSummary(const CompactTable& table, std::size_t rows_kept, const SessionView& view,
                   ViewSummary& summary) {
  const std::size_t sessions = SessionsOf(table);
  const std::size_t old = summary.counted_;
  // Only the last session counted may be read again and taken out.
  if (rows_kept == 0 || rows_kept + 1 < old) {
    summary = SummarizeView(table, view.rows);
    return;
  }
  ViewSummary next = summary;
  const std::size_t first = std::min(rows_kept, old);
  if (first + 1 == old && next.last_counted_) {
    ViewSummary::Totals& totals = next.last_id_ != kNoAddressId ? next.by_id_[next.last_id_]
                                  : next.last_text_.empty()
                                      ? next.none_
                                      : next.by_text_.find(next.last_text_)->second;
    totals = next.before_last_;
    --next.sessions_;
  }
  next.last_counted_ = false;
  next.by_id_.resize(table.Addresses().IdLimit());
  ViewRows added;
  for (const std::uint32_t s : view.rows)
    if (s >= first) added.push_back(s);
  std::sort(added.begin(), added.end());
  RowCells scratch;
  const std::uint32_t last = sessions == 0 ? UINT32_MAX : Session32(sessions - 1);
  for (const std::uint32_t s : added)
    if (s != last)
      next.Count(next.KeyTotals(table, SessionNumber{s}, scratch), table, SessionNumber{s});
  if (!added.empty() && added.back() == last) next.CountLast(table, last, scratch);
  next.counted_ = sessions;
  summary = std::move(next);
}

std::vector<AddressSummary> ViewSummary::Rows(const CompactTable& table, const ViewRows& rows,
                                              unsigned threads) const {
  // Each address's first place in `rows`: an id's in `first`, those of no
  // address and of raw rows' texts apart, as references past the ids.
  const std::size_t limit = by_id_.size();
  std::vector<std::uint32_t> first(limit, UINT32_MAX);
  struct Other {
    std::string_view text;
    const Totals* totals;
  };
  std::vector<Other> others;
  std::vector<std::uint64_t> keys;  // place << 32 | reference
  bool none_seen = false;
  std::vector<std::string_view> texts_seen;
  RowCells scratch;
  const AddressId empty = table.Addresses().Find({});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SessionNumber s{rows[i]};
    AddressId id = table.Address(s);
    std::string_view text;
    if (id == kNoAddressId && !table.HasValues(s)) {
      text = SessionAddress(table, s, scratch);
      if (!text.empty()) id = table.Addresses().Find(text);
    }
    if (id == empty) id = kNoAddressId;
    if (id != kNoAddressId) {
      if (id < limit && first[id] == UINT32_MAX) first[id] = static_cast<std::uint32_t>(i);
      continue;
    }
    const Totals* totals = nullptr;
    if (text.empty()) {
      if (none_seen) continue;
      none_seen = true;
      totals = &none_;
    } else {
      const auto found = by_text_.find(text);
      if (found == by_text_.end() ||
          std::find(texts_seen.begin(), texts_seen.end(), text) != texts_seen.end())
        continue;
      texts_seen.push_back(found->first);
      text = found->first;
      totals = &found->second;
    }
    keys.push_back(std::uint64_t{i} << 32 | (limit + others.size()));
    others.push_back({text, totals});
  }
  const unsigned t_count = ThreadsFor(limit, threads);
  std::vector<std::vector<std::uint64_t>> parts(t_count);
  RunInThreads(t_count, [&](unsigned t) {
    for (std::size_t id = limit * t / t_count; id < limit * (t + 1) / t_count; ++id)
      if (first[id] != UINT32_MAX) parts[t].push_back(std::uint64_t{first[id]} << 32 | id);
  });
  std::vector<std::uint32_t>().swap(first);
  for (const auto& p : parts) keys.insert(keys.end(), p.begin(), p.end());
  parts.clear();
  ParallelSort(keys, threads);
  std::vector<AddressSummary> out(keys.size());
  const unsigned out_threads = ThreadsFor(keys.size(), threads);
  RunInThreads(out_threads, [&](unsigned t) {
    for (std::size_t p = keys.size() * t / out_threads; p < keys.size() * (t + 1) / out_threads;
         ++p) {
      const std::size_t ref = keys[p] & 0xFFFFFFFFu;
      std::string_view address;
      Totals totals;
      if (ref < limit) {
        const auto id = static_cast<AddressId>(ref);
        address = table.AddressText(id);
        totals = by_id_[id];
        // Raw rows counted before a value row brought the text into the book.
        if (!by_text_.empty())
          if (const auto found = by_text_.find(address); found != by_text_.end())
            Merge(totals, found->second);
      } else {
        address = others[ref - limit].text;
        totals = *others[ref - limit].totals;
      }
      AddressSummary& row = out[p];
      row.address = address;
      row.sessions = totals.sessions;
      row.aborted = totals.aborted;
      row.no_end = totals.no_end;
      row.total_ms = totals.total_ms;
      row.longest_ms = totals.longest_ms;
      if (totals.first != INT64_MAX) row.first = totals.first, row.last = totals.last;
    }
  });
  return out;
}

std::size_t ViewSummary::MemoryBytes() const {
  std::size_t bytes = by_id_.capacity() * sizeof(Totals);
  for (const auto& [text, totals] : by_text_) bytes += text.capacity() + sizeof totals + 32;
  return bytes;
}

}  // namespace tessary

// ---- The timeline ----

namespace tessary {
namespace {

constexpr std::int64_t kDay = 86400;
// 1970-01-05, the first Monday, in days.
constexpr std::int64_t kFirstMonday = 4;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return q * b > a ? q - 1 : q;
}

// Days from 1970-01-01 of a civil date (month 1-12).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::int64_t Width(TimelineBucket bucket) {
  switch (bucket) {
    case TimelineBucket::kMinute:
      return 60;
    case TimelineBucket::kHour:
      return 3600;
    case TimelineBucket::kDay:
      return kDay;
    case TimelineBucket::kWeek:
      return 7 * kDay;
    default:
      return 0;  // a month has no one width
  }
}

// How many buckets of a kind span first ... last.
std::uint64_t BarCount(TimelineBucket bucket, std::int64_t first, std::int64_t last) {
  if (bucket == TimelineBucket::kMonth) {
    const CivilDate a = CivilOf(static_cast<std::int32_t>(FloorDiv(first, kDay)));
    const CivilDate b = CivilOf(static_cast<std::int32_t>(FloorDiv(last, kDay)));
    return static_cast<std::uint64_t>((b.year - a.year) * 12 + (b.month - a.month) + 1);
  }
  return static_cast<std::uint64_t>(
      (BucketStart(bucket, last) - BucketStart(bucket, first)) / Width(bucket) + 1);
}

}  // namespace

std::int64_t BucketStart(TimelineBucket bucket, std::int64_t second) {
  switch (bucket) {
    case TimelineBucket::kWeek: {
      const std::int64_t offset = kFirstMonday * kDay;
      return FloorDiv(second - offset, 7 * kDay) * 7 * kDay + offset;
    }
    case TimelineBucket::kMonth: {
      const CivilDate date = CivilOf(static_cast<std::int32_t>(FloorDiv(second, kDay)));
      return DaysFromCivil(date.year, static_cast<unsigned>(date.month), 1) * kDay;
    }
    case TimelineBucket::kAuto:
      return second;
    default:
      return FloorDiv(second, Width(bucket)) * Width(bucket);
  }
}

std::int64_t NextBucketStart(TimelineBucket bucket, std::int64_t start) {
  if (bucket == TimelineBucket::kMonth) {
    const CivilDate date = CivilOf(static_cast<std::int32_t>(FloorDiv(start, kDay)));
    const bool december = date.month == 12;
    return DaysFromCivil(date.year + (december ? 1 : 0),
                         december ? 1u : static_cast<unsigned>(date.month + 1), 1) *
           kDay;
  }
  if (bucket == TimelineBucket::kAuto) return start;
  return start + Width(bucket);
}

Timeline MakeTimeline(const CompactTable& table, const ViewRows& rows, TimelineBucket bucket,
                      unsigned threads) {
  const unsigned t_count = ThreadsFor(rows.size(), threads);
  // The span of the starts.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans(t_count, {INT64_MAX, INT64_MIN});
  const auto slice = [&](unsigned t) {
    return std::pair{rows.size() * t / t_count, rows.size() * (t + 1) / t_count};
  };
  RunInThreads(t_count, [&](unsigned t) {
    const auto [from, to] = slice(t);
    for (std::size_t i = from; i < to; ++i)
      if (const auto s = table.Start(SessionNumber{rows[i]})) {
        spans[t].first = std::min(spans[t].first, *s);
        spans[t].second = std::max(spans[t].second, *s);
      }
  });
  std::int64_t first = INT64_MAX, last = INT64_MIN;
  for (const auto& s : spans) first = std::min(first, s.first), last = std::max(last, s.second);
  Timeline timeline;
  constexpr TimelineBucket kKinds[] = {TimelineBucket::kMinute, TimelineBucket::kHour,
                                       TimelineBucket::kDay, TimelineBucket::kWeek,
                                       TimelineBucket::kMonth};
  if (first > last) {
    timeline.bucket = bucket == TimelineBucket::kAuto ? TimelineBucket::kDay : bucket;
    return timeline;
  }
  if (bucket == TimelineBucket::kAuto) {
    bucket = TimelineBucket::kMonth;
    for (const TimelineBucket kind : kKinds)
      if (BarCount(kind, first, last) <= kMaxAutoBars) {
        bucket = kind;
        break;
      }
  }
  while (bucket != TimelineBucket::kMonth && BarCount(bucket, first, last) > kMaxTimelineBars)
    bucket = static_cast<TimelineBucket>(static_cast<unsigned>(bucket) + 1);
  timeline.bucket = bucket;
  const std::size_t bars = static_cast<std::size_t>(BarCount(bucket, first, last));
  // Each bar's start, and one past the last.
  std::vector<std::int64_t> bounds(bars + 1);
  bounds[0] = BucketStart(bucket, first);
  for (std::size_t b = 1; b <= bars; ++b) bounds[b] = NextBucketStart(bucket, bounds[b - 1]);
  const std::int64_t width = Width(bucket);
  // The bar of a second, or `bars` past the last.
  const auto bar_of = [&](std::int64_t second) -> std::size_t {
    if (second >= bounds[bars]) return bars;
    if (width != 0) return static_cast<std::size_t>((second - bounds[0]) / width);
    return static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), second) -
                                    bounds.begin() - 1);
  };
  // A session is open from its start to its end in milliseconds; one of no
  // duration for the millisecond of its start. Each start and end goes to
  // its bar as milliseconds into it: a month is less than 2^32 of them.
  // Row i's start and end: their bars and milliseconds into them, worked
  // out twice (to count, then to place) rather than kept.
  struct Events {
    std::size_t start_bar, end_bar;
    std::uint32_t start_ms, end_ms;
  };
  const auto events_of = [&](std::size_t i, Events& e) {
    const std::optional<RowValues> v = table.Values(SessionNumber{rows[i]});
    if (!v) return false;
    const std::int64_t start = std::int64_t{v->day} * kDay + v->second;
    e.start_bar = bar_of(start);
    e.start_ms = static_cast<std::uint32_t>((start - bounds[e.start_bar]) * 1000);
    const std::int64_t end_ms = start * 1000 + std::max<std::uint32_t>(v->duration_ms, 1);
    e.end_bar = bar_of(FloorDiv(end_ms, 1000));
    e.end_ms =
        e.end_bar == bars ? 0 : static_cast<std::uint32_t>(end_ms - bounds[e.end_bar] * 1000);
    return true;
  };
  std::vector<std::vector<std::uint32_t>> start_counts(t_count), end_counts(t_count);
  RunInThreads(t_count, [&](unsigned t) {
    const auto [from, to] = slice(t);
    start_counts[t].assign(bars + 1, 0);
    end_counts[t].assign(bars + 1, 0);
    Events e;
    for (std::size_t i = from; i < to; ++i)
      if (events_of(i, e)) ++start_counts[t][e.start_bar], ++end_counts[t][e.end_bar];
  });
  // Where each thread's events of each bar go, bar after bar.
  std::vector<std::size_t> start_at(bars + 2, 0), end_at(bars + 2, 0);
  for (std::size_t b = 0; b <= bars; ++b) {
    std::size_t s = 0, e = 0;
    for (unsigned t = 0; t < t_count; ++t) s += start_counts[t][b], e += end_counts[t][b];
    start_at[b + 1] = start_at[b] + s;
    end_at[b + 1] = end_at[b] + e;
  }
  std::vector<std::uint32_t> start_ms(start_at[bars]), end_ms(end_at[bars]);
  RunInThreads(t_count, [&](unsigned t) {
    std::vector<std::size_t> s(bars + 1), e(bars + 1);
    for (std::size_t b = 0; b < bars; ++b) {
      s[b] = start_at[b];
      e[b] = end_at[b];
      for (unsigned u = 0; u < t; ++u) s[b] += start_counts[u][b], e[b] += end_counts[u][b];
    }
    const auto [from, to] = slice(t);
    Events ev;
    for (std::size_t i = from; i < to; ++i) {
      if (!events_of(i, ev)) continue;
      start_ms[s[ev.start_bar]++] = ev.start_ms;
      if (ev.end_bar < bars) end_ms[e[ev.end_bar]++] = ev.end_ms;
    }
  });
  timeline.bars.resize(bars);
  // Bars shared out one by one, so that a busy one does not hold a thread
  // with many.
  const unsigned bar_threads = static_cast<unsigned>(std::min<std::size_t>(t_count, bars));
  RunInThreads(bar_threads, [&](unsigned t) {
    for (std::size_t b = t; b < bars; b += bar_threads) {
      const auto sb = start_ms.begin() + static_cast<std::ptrdiff_t>(start_at[b]);
      const auto se = start_ms.begin() + static_cast<std::ptrdiff_t>(start_at[b + 1]);
      const auto eb = end_ms.begin() + static_cast<std::ptrdiff_t>(end_at[b]);
      const auto ee = end_ms.begin() + static_cast<std::ptrdiff_t>(end_at[b + 1]);
      std::sort(sb, se);
      std::sort(eb, ee);
      // Open at the bar's start: started before it and not ended before.
      std::int64_t open =
          static_cast<std::int64_t>(start_at[b]) - static_cast<std::int64_t>(end_at[b]);
      auto e = eb;
      while (e != ee && *e == 0) ++e, --open;
      std::int64_t most = open;
      for (auto s = sb; s != se; ++s) {
        while (e != ee && *e <= *s) ++e, --open;  // an end at a start's moment is before it
        most = std::max(most, ++open);
      }
      TimelineBar& bar = timeline.bars[b];
      bar.start = bounds[b];
      bar.sessions = static_cast<std::uint32_t>(se - sb);
      bar.most_open = static_cast<std::uint32_t>(most);
    }
  });
  return timeline;
}

}  // namespace tessary
