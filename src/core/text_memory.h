#pragma once

#include <cstddef>

namespace tessary {

// Memory for the text of a table's cells, in blocks of kTextBlockBytes or
// more: a load writes some hundred megabytes of it, and where the system
// can back a block with huge pages, far fewer page faults come with that.
inline constexpr std::size_t kTextBlockBytes = std::size_t{2} << 20;

// Uninitialised; throws std::bad_alloc.
char* AllocateTextBlock(std::size_t bytes);
void FreeTextBlock(char* block);
// Hands the whole pages between `from` and `to` back to the system where it
// can take them; they read as zeros when touched again.
void ReleaseTextPages(char* block, std::size_t from, std::size_t to);

}  // namespace tessary
