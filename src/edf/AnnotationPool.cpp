/*
 * Hands out fixed-size cells for annotations from one process-wide pool and takes them back into a
 * list linked through the freed cells themselves. Allocation reuses the newest freed cell first,
 * then advances a pointer through the current chunk, and maps another chunk when that runs out.
 * One mutex guards this state.
 */
#include "edf/AnnotationPool.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <new>

#include "edf/TAL.h"

namespace hypnova::tal {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kChunkBytes = size_t{2} << 20;
constexpr size_t kCellBytes = (sizeof(TEDFPlusAnnotation) + alignof(TEDFPlusAnnotation) - 1) /
                              alignof(TEDFPlusAnnotation) * alignof(TEDFPlusAnnotation);
static_assert(kCellBytes >= sizeof(void*));

class TAnnotationCells {
public:
    void* Allocate() {
        const std::lock_guard lock(FLock);
        if (FFree != nullptr) {
            TFreeCell* cell = FFree;
            FFree = cell->Next;
            return cell;
        }
        // The null test covers the first call. A tail too short for a whole cell is left unused.
        if (FNext == nullptr || FNext + kCellBytes > FEnd)
            NewChunk();
        void* cell = FNext;
        FNext += kCellBytes;
        return cell;
    }

    void Free(void* APointer) noexcept {
        const std::lock_guard lock(FLock);
        auto* cell = static_cast<TFreeCell*>(APointer);
        cell->Next = FFree;
        FFree = cell;
    }

private:
    struct TFreeCell {
        TFreeCell* Next;
    };

    // A chunk aligned on its size, so the kernel can back it with one huge page.
    void NewChunk() {
        // Twice the size is mapped so that an aligned chunk must fit inside. A mapping from 5 to 9
        // MB keeps 6 to 8 MB, and the 1 MB on either side is given back.
        void* mapped =
            ::mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (aligned + kChunkBytes < start + 2 * kChunkBytes)
            ::munmap(reinterpret_cast<void*>(aligned + kChunkBytes),
                     start + 2 * kChunkBytes - aligned - kChunkBytes);
        ::madvise(reinterpret_cast<void*>(aligned), kChunkBytes, MADV_HUGEPAGE);
        FNext = reinterpret_cast<char*>(aligned);
        FEnd = FNext + kChunkBytes;
    }

    std::mutex FLock;
    TFreeCell* FFree = nullptr;
    char* FNext = nullptr;
    char* FEnd = nullptr;
};

// Never destroyed: annotations freed by static objects' destructors still find it.
TAnnotationCells& Cells() {
    static auto* cells = new TAnnotationCells;
    return *cells;
}

} // namespace

void* AllocateAnnotation(size_t ASize) {
    if (!kPooled || ASize != sizeof(TEDFPlusAnnotation))
        return ::operator new(ASize);
    return Cells().Allocate();
}

void FreeAnnotation(void* APointer, size_t ASize) noexcept {
    if (APointer == nullptr)
        return;
    // This must be the same test as in AllocateAnnotation, with the same ASize, or a heap block
    // would end up among the free cells.
    if (!kPooled || ASize != sizeof(TEDFPlusAnnotation)) {
        ::operator delete(APointer);
        return;
    }
    Cells().Free(APointer);
}

} // namespace hypnova::tal
