// Table text memory on Windows: the C++ heap's.
#include "core/text_memory.h"

namespace tessary {

char* AllocateTextBlock(std::size_t bytes) { return new char[bytes]; }

void FreeTextBlock(char* block) { delete[] block; }

void ReleaseTextPages(char*, std::size_t, std::size_t) {}

}  // namespace tessary
