// Where annotations live. A file's list makes them by the hundred thousand and frees them together, so they
// come from 2 MB chunks of their own, advised as huge pages: a night's list costs a few page faults instead
// of thousands, and a free list instead of malloc. Freed cells are kept for the next list (a batch reads
// night after night); the chunks go with the process. Under AddressSanitizer the cells come from the
// ordinary heap, so a use after free is still found.
#pragma once

#include <cstddef>

namespace hypnova::tal {

// Cells of ASize bytes; another size than the annotation's falls back to the heap.
void* AllocateAnnotation(size_t ASize);
void FreeAnnotation(void* APointer, size_t ASize) noexcept;

} // namespace hypnova::tal
