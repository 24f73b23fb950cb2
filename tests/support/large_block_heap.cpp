// The corpus tests copy surfaces of up to a megabyte many thousand times
// (each target before and after a run). glibc serves a block that large
// from a mapping of its own and unmaps it when it is freed (the i386
// library never raises its threshold past 512 KiB), so every copy faulted
// in a megabyte of zeroed pages: the kernel's share was more than half of
// those tests' time. Blocks below 64 MiB now come from the heap, which
// keeps its freed memory for the next copy. Guarded surfaces are mapped
// apart and keep their guard pages.
#if defined(__GLIBC__)
#include <malloc.h>

namespace {

const bool kLargeBlocksFromTheHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    return true;
}();

}  // namespace
#endif
