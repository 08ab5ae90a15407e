#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tessary {

// An address's id in its table's AddressBook.
using AddressId = std::uint32_t;
// The id of a session in which no line held the address label.
inline constexpr AddressId kNoAddressId = UINT32_MAX;

// The distinct addresses of a load, each stored once. An id is its entry's
// place in one of kShards shards, picked by the text's hash: the shards of
// two books merge one by one, side by side, and an id once given never
// changes, so a table that grows keeps its ids. Ids are dense but for a few
// holes: an array of IdLimit() entries has a place for each.
class AddressBook {
 public:
  static constexpr unsigned kShardBits = 4;
  static constexpr unsigned kShards = 1u << kShardBits;

  static std::uint64_t Hash(std::string_view text);

  // The id of `text`, added if it is new. Throws std::bad_alloc.
  AddressId Intern(std::string_view text) { return Intern(text, Hash(text)); }
  AddressId Intern(std::string_view text, std::uint64_t hash);
  // The ids of `n` texts at once, at most kBatch: the memory each one's
  // look-up needs is asked for before the first is looked up, so that the
  // waits overlap. Throws std::bad_alloc.
  static constexpr std::size_t kBatch = 16;
  void InternAll(const std::string_view* texts, std::size_t n, AddressId* ids);
  // The id of `text`, or kNoAddressId when it is not in the book.
  AddressId Find(std::string_view text) const;
  // The text of an id the book gave.
  std::string_view Text(AddressId id) const {
    const Shard& shard = shards_[id & (kShards - 1)];
    const std::size_t i = id >> kShardBits;
    const std::uint64_t begin = i == 0 ? 0 : shard.ends[i - 1];
    return {shard.bytes.data() + begin, static_cast<std::size_t>(shard.ends[i] - begin)};
  }
  // Whether `id` is one the book gave.
  bool Contains(AddressId id) const {
    return id != kNoAddressId && (id >> kShardBits) < shards_[id & (kShards - 1)].ends.size();
  }
  // One more than the largest id an entry can have.
  std::size_t IdLimit() const;
  // The entries in all.
  std::size_t Size() const;
  // Calls `f(id, text)` for every entry.
  template <class F>
  void ForEach(F&& f) const {
    for (unsigned s = 0; s < kShards; ++s)
      for (std::size_t i = 0; i < shards_[s].ends.size(); ++i) {
        const auto id = static_cast<AddressId>(i << kShardBits | s);
        f(id, Text(id));
      }
  }
  // Bytes held, for memory figures.
  std::size_t MemoryBytes() const;

  // Where each of `part`'s ids of one shard went in this book.
  using ShardMap = std::vector<AddressId>;
  using Map = std::array<ShardMap, kShards>;
  // Adds the entries of shard `s` of `part` to this book's shard `s`,
  // filling `map[s]` and leaving the part's shard empty; the shards are
  // apart, so each may be merged on a thread of its own.
  void MergeShard(AddressBook& part, unsigned s, Map& map);
  // The id in this book of `part`'s id, after MergeShard of every shard.
  static AddressId Mapped(const Map& map, AddressId id) {
    return id == kNoAddressId ? id : map[id & (kShards - 1)][id >> kShardBits];
  }

 private:
  struct Shard {
    std::vector<char> bytes;          // the entries' texts back to back
    std::vector<std::uint64_t> ends;  // entry i is bytes [ends[i - 1], ends[i])
    std::vector<std::uint32_t> hashes;
    // Open addressing: an entry's hash in the high 32 bits and the entry + 1
    // in the low, or 0; the hash at hand spares a look at the entry.
    std::vector<std::uint64_t> buckets;
  };
  static AddressId Add(Shard& shard, unsigned s, std::string_view text, std::uint32_t hash);
  static void Rehash(Shard& shard, std::size_t buckets);
  static AddressId Lookup(const Shard& shard, unsigned s, std::string_view text,
                          std::uint32_t hash);

  std::array<Shard, kShards> shards_;
};

}  // namespace tessary
