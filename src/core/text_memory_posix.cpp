// Table text memory on POSIX systems.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/text_memory.h"

namespace tessary {

char* AllocateTextBlock(std::size_t bytes) {
  // Aligned to the block size, so that each block is whole huge pages.
  const std::size_t rounded = (bytes + kTextBlockBytes - 1) / kTextBlockBytes * kTextBlockBytes;
  void* block = std::aligned_alloc(kTextBlockBytes, rounded);
  if (block == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  ::madvise(block, rounded, MADV_HUGEPAGE);  // advice only: a failure changes nothing
#endif
  return static_cast<char*>(block);
}

void FreeTextBlock(char* block) { std::free(block); }

void ReleaseTextPages(char* block, std::size_t from, std::size_t to) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + from + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + to) / page * page;
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace tessary
