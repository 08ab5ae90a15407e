/*
 * Gives each distinct byte string a number and returns the same number when the string comes
 * again. The top bits of a 64-bit hash choose a shard, which keeps its own text bytes, end
 * offsets, hashes and a table of buckets with linear probing. Intern looks a text up and adds it
 * if it is new, and InternAll does so for a batch after prefetching. MergeShard takes over one
 * shard of another book and records the new ids. Entries are only appended, so an id holds until
 * its shard is merged into another book.
 */
#include "core/address_book.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessary {
namespace {

// The shard comes from the top bits and the bucket from the low ones, so texts that share a shard
// still spread over its buckets. kShardBits must be at least 1, as a shift by 64 is undefined.
unsigned ShardOf(std::uint64_t hash) {
  return static_cast<unsigned>(hash >> (64 - AddressBook::kShardBits));
}

// Whether `n` bytes at `a` and `b` are the same: addresses are a few words
// long, and a call to memcmp for each would cost more than comparing them.
bool SameBytes(const char* a, const char* b, std::size_t n) {
  // Shorter texts go byte by byte, because the last word read below would start before the text.
  if (n < 8) {
    unsigned diff = 0;
    for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
  }
  std::uint64_t x = 0, y = 0, diff = 0;
  // For 20 bytes the loop reads words at 0 and 8, and the last word is read at 12, so no byte past
  // the end is touched.
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    diff |= x ^ y;
  }
  std::memcpy(&x, a + n - 8, 8);  // the last word, overlapping the one before
  std::memcpy(&y, b + n - 8, 8);
  return (diff | (x ^ y)) == 0;
}

// The hash is in the high half and the entry number plus one in the low half, so a used bucket is
// never 0, even for hash 0 and entry 0. 0 can then mean empty.
std::uint64_t Bucket(std::uint32_t hash, std::size_t entry) {
  return std::uint64_t{hash} << 32 | static_cast<std::uint32_t>(entry + 1);
}

}  // namespace

std::uint64_t AddressBook::Hash(std::string_view text) {
  // Multiply and rotate over 8-byte words: addresses are a few dozen bytes.
  std::uint64_t h = 0x9E3779B97F4A7C15u ^ text.size();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDu;
    h = h << 29 | h >> 35;
  }
  if (i < text.size()) {
    std::uint64_t word = 0;
    // The tail is padded with zero bytes. The length mixed into the start value keeps a text apart
    // from the same text with zero bytes after it.
    std::memcpy(&word, text.data() + i, text.size() - i);
    h = (h ^ word) * 0xFF51AFD7ED558CCDu;
  }
  // The last steps mix the high and low bits, since both ends of the hash are used, for the shard
  // and for the bucket.
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53u;
  return h ^ (h >> 29);
}

AddressId AddressBook::Lookup(const Shard& shard, unsigned s, std::string_view text,
                              std::uint32_t hash) {
  if (shard.buckets.empty()) return kNoAddressId;
  const std::size_t mask = shard.buckets.size() - 1;
  // The mask works only for a power of two, and the loop ends only at a match or an empty bucket.
  // Add keeps both rules.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t bucket = shard.buckets[at];
    if (bucket == 0) return kNoAddressId;
    if (bucket >> 32 != hash) continue;
    const std::size_t i = static_cast<std::uint32_t>(bucket) - 1;
    // An entry starts where the one before it ends: with ends 3 and 7, entry 1 is bytes 3 to 6.
    const std::uint64_t begin = i == 0 ? 0 : shard.ends[i - 1];
    if (shard.ends[i] - begin == text.size() &&
        SameBytes(shard.bytes.data() + begin, text.data(), text.size()))
      return static_cast<AddressId>(i << kShardBits | s);
  }
}

void AddressBook::Rehash(Shard& shard, std::size_t buckets) {
  // Built from the stored hashes without reading any text, and with no test for equals, since the
  // entries are distinct already. The old table stays until the swap, so a failed allocation
  // changes nothing.
  std::vector<std::uint64_t> fresh(buckets, 0);
  const std::size_t mask = buckets - 1;
  for (std::size_t i = 0; i < shard.hashes.size(); ++i) {
    std::size_t at = shard.hashes[i] & mask;
    while (fresh[at] != 0) at = (at + 1) & mask;
    fresh[at] = Bucket(shard.hashes[i], i);
  }
  shard.buckets.swap(fresh);
}

// The caller must have looked the text up first, or it would be stored twice. Tables start at 64
// buckets and double: the 32nd entry still fits, the 33rd makes 66 > 64 and leads to 128.
AddressId AddressBook::Add(Shard& shard, unsigned s, std::string_view text, std::uint32_t hash) {
  // At most half full, so that a probe ends soon.
  if (2 * (shard.hashes.size() + 1) > shard.buckets.size())
    Rehash(shard, shard.buckets.empty() ? 64 : 2 * shard.buckets.size());
  shard.bytes.insert(shard.bytes.end(), text.begin(), text.end());
  shard.ends.push_back(shard.bytes.size());
  shard.hashes.push_back(hash);
  const std::size_t i = shard.hashes.size() - 1;
  const std::size_t mask = shard.buckets.size() - 1;
  // Worked out after any Rehash, because the mask may have changed.
  std::size_t at = hash & mask;
  while (shard.buckets[at] != 0) at = (at + 1) & mask;
  shard.buckets[at] = Bucket(hash, i);
  // Entry number above, shard number in the low bits: with 4 shard bits, entry 5 of shard 3 would
  // be 5 * 16 + 3 = 83.
  return static_cast<AddressId>(i << kShardBits | s);
}

// `hash` must be Hash(text), or Find would look in another place for the same text.
AddressId AddressBook::Intern(std::string_view text, std::uint64_t hash) {
  const unsigned s = ShardOf(hash);
  Shard& shard = shards_[s];
  const auto low = static_cast<std::uint32_t>(hash);
  const AddressId found = Lookup(shard, s, text, low);
  return found != kNoAddressId ? found : Add(shard, s, text, low);
}

void AddressBook::InternAll(const std::string_view* texts, std::size_t n, AddressId* ids) {
  std::uint64_t hashes[kBatch];
  const std::uint64_t* buckets[kBatch];
  // At most kBatch texts are handled in a call; ids beyond that are not written.
  n = std::min(n, kBatch);
  // Each step fetches what the next one reads: the bucket, then the
  // entry's end, then its bytes.
  for (std::size_t k = 0; k < n; ++k) {
    hashes[k] = Hash(texts[k]);
    const Shard& shard = shards_[ShardOf(hashes[k])];
    buckets[k] =
        shard.buckets.empty() ? nullptr : &shard.buckets[hashes[k] & (shard.buckets.size() - 1)];
    if (buckets[k] != nullptr) __builtin_prefetch(buckets[k]);
  }
  std::size_t entries[kBatch];
  for (std::size_t k = 0; k < n; ++k) {
    entries[k] = SIZE_MAX;
    if (buckets[k] == nullptr || *buckets[k] >> 32 != static_cast<std::uint32_t>(hashes[k]))
      continue;
    entries[k] = static_cast<std::uint32_t>(*buckets[k]) - 1;
    const Shard& shard = shards_[ShardOf(hashes[k])];
    __builtin_prefetch(&shard.ends[entries[k]]);
    if (entries[k] > 0) __builtin_prefetch(&shard.ends[entries[k] - 1]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (entries[k] == SIZE_MAX) continue;
    const Shard& shard = shards_[ShardOf(hashes[k])];
    __builtin_prefetch(shard.bytes.data() + (entries[k] == 0 ? 0 : shard.ends[entries[k] - 1]));
  }
  // The ids come from Intern alone. A text that occurs twice in the batch is added the first time
  // and found the second.
  for (std::size_t k = 0; k < n; ++k) ids[k] = Intern(texts[k], hashes[k]);
}

AddressId AddressBook::Find(std::string_view text) const {
  const std::uint64_t hash = Hash(text);
  const unsigned s = ShardOf(hash);
  return Lookup(shards_[s], s, text, static_cast<std::uint32_t>(hash));
}

// A bound above every id, not a count: uneven shards leave unused numbers below it. With 4 shard
// bits and 10 entries in the fullest shard it would be 160.
std::size_t AddressBook::IdLimit() const {
  std::size_t most = 0;
  for (const Shard& shard : shards_) most = std::max(most, shard.ends.size());
  return most << kShardBits;
}

std::size_t AddressBook::Size() const {
  std::size_t n = 0;
  for (const Shard& shard : shards_) n += shard.ends.size();
  return n;
}

std::size_t AddressBook::MemoryBytes() const {
  std::size_t n = 0;
  for (const Shard& shard : shards_)
    n += shard.bytes.capacity() + shard.ends.capacity() * sizeof(std::uint64_t) +
         shard.hashes.capacity() * sizeof(std::uint32_t) +
         shard.buckets.capacity() * sizeof(std::uint64_t);
  return n;
}

// Touches only shard `s` of the two books and map[s]. Both books hash alike, so a text has the
// same shard in each, and map[s][i] becomes the new id of the part's entry i.
void AddressBook::MergeShard(AddressBook& part, unsigned s, Map& map) {
  Shard& from = part.shards_[s];
  Shard& to = shards_[s];
  ShardMap& ids = map[s];
  ids.resize(from.ends.size());
  if (to.ends.empty()) {
    // A book with nothing in this shard takes the part's as it is.
    for (std::size_t i = 0; i < ids.size(); ++i)
      ids[i] = static_cast<AddressId>(i << kShardBits | s);
    to = std::move(from);
    from = Shard();
    return;
  }
  for (std::size_t i = 0; i < from.ends.size(); ++i) {
    const std::uint64_t begin = i == 0 ? 0 : from.ends[i - 1];
    const std::string_view text(from.bytes.data() + begin,
                                static_cast<std::size_t>(from.ends[i] - begin));
    const AddressId found = Lookup(to, s, text, from.hashes[i]);
    ids[i] = found != kNoAddressId ? found : Add(to, s, text, from.hashes[i]);
  }
  // Emptied only now, because `text` in the loop points into its bytes until Add has copied them.
  from = Shard();
}

}  // namespace tessary
