// Memory for a load on POSIX systems.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/memory.h"

namespace tessary {

char* AllocateTextBlock(std::size_t bytes) {
  if (bytes < kTextBlockBytes) {
    void* block = std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<char*>(block);
  }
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

namespace {

// The whole pages of `page` bytes between `from` and `to`, if any.
bool WholePages(std::uintptr_t from, std::uintptr_t to, std::uintptr_t page, void*& at,
                std::size_t& bytes) {
  const std::uintptr_t begin = (from + page - 1) / page * page;
  const std::uintptr_t end = to / page * page;
  if (begin >= end) return false;
  at = reinterpret_cast<void*>(begin);
  bytes = end - begin;
  return true;
}

}  // namespace

void ReleaseTextPages(char* block, std::size_t from, std::size_t to) {
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  void* at = nullptr;
  std::size_t bytes = 0;
  if (WholePages(base + from, base + to, static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), at,
                 bytes))
    ::madvise(at, bytes, MADV_DONTNEED);
}

void AdviseHugePages(void* at, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  const auto base = reinterpret_cast<std::uintptr_t>(at);
  void* pages = nullptr;
  std::size_t length = 0;
  if (WholePages(base, base + bytes, kTextBlockBytes, pages, length))
    ::madvise(pages, length, MADV_HUGEPAGE);
#else
  (void)at;
  (void)bytes;
#endif
}

}  // namespace tessary
