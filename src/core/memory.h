#pragma once

#include <cstddef>
#include <vector>

namespace tessary {

// Memory for what a load writes: some hundred megabytes of cell text and
// arrays of a few dozen, each byte written once. Where the system can back
// them with huge pages, far fewer page faults come with that. Cell text
// comes in blocks of kTextBlockBytes or more.
inline constexpr std::size_t kTextBlockBytes = std::size_t{2} << 20;
// A table's first block is smaller and from the heap: a load of the few rows
// appended to a log then touches no fresh huge page, which the system would
// clear whole for each.
inline constexpr std::size_t kFirstTextBlockBytes = std::size_t{64} << 10;

// Uninitialised; throws std::bad_alloc.
char* AllocateTextBlock(std::size_t bytes);
void FreeTextBlock(char* block);
// Hands the whole pages between `from` and `to` back to the system where it
// can take them; what they held is gone, and they come back when written.
void ReleaseTextPages(char* block, std::size_t from, std::size_t to);

// Asks for huge pages behind `bytes` bytes at `at` not yet touched, such as
// a large array just reserved: the whole pages inside get them where the
// system can, the rest is as it was.
void AdviseHugePages(void* at, std::size_t bytes);

// Room for `count` elements in all, on huge pages where the system has them.
template <class T>
void ReserveOnHugePages(std::vector<T>& array, std::size_t count) {
  if (count <= array.capacity()) return;
  array.reserve(count);
  AdviseHugePages(array.data() + array.size(), (array.capacity() - array.size()) * sizeof(T));
}

// Room for `count` elements where there is less, and a sixteenth more: an
// array that grows a little at a time (the index of a log being written)
// is copied rarely.
template <class T>
void GrowOnHugePages(std::vector<T>& array, std::size_t count) {
  if (count > array.capacity()) ReserveOnHugePages(array, count + count / 16);
}

}  // namespace tessary
