// Memory for a load on Windows: the C++ heap's.
#include "core/memory.h"

namespace tessary {

char* AllocateTextBlock(std::size_t bytes) { return new char[bytes]; }

void FreeTextBlock(char* block) { delete[] block; }

void ReleaseTextPages(char*, std::size_t, std::size_t) {}

void AdviseHugePages(void*, std::size_t) {}

}  // namespace tessary
