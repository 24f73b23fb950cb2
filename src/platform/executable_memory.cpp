// Executable memory from the operating system's page allocator. A block is
// mapped read-write, filled, then switched to read-execute; at no time is a
// page both writable and executable.
#include "platform/executable_memory.h"

#include <atomic>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hox {
namespace {

// Threads publish and release at once.
std::atomic<uint32_t> gLiveBlocks{0};
// The fault seam is set by tests while no transfer runs, but read by every
// thread that generates; relaxed atomics keep those reads whole.
std::atomic<ExecutableMemoryFaults> gFaultMode{ExecutableMemoryFaults::None};
std::atomic<uint32_t> gFaultState{1};

// xorshift32: a repeatable sequence for the Random fault mode.
bool nextRequestFails() {
    switch (gFaultMode.load(std::memory_order_relaxed)) {
    case ExecutableMemoryFaults::None: return false;
    case ExecutableMemoryFaults::Always: return true;
    case ExecutableMemoryFaults::Random: {
        uint32_t state = gFaultState.load(std::memory_order_relaxed);
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        gFaultState.store(state, std::memory_order_relaxed);
        return (state & 0x100) != 0;
    }
    }
    return false;
}

#if !defined(_WIN32)
// Linux keeps the mapping's length in front of the code, because munmap needs
// it; the header becomes read-only together with the code.
constexpr uint32_t kBlockHeaderSize = 16;

struct BlockHeader {
    uint32_t mappedSize;
};
static_assert(sizeof(BlockHeader) <= kBlockHeaderSize, "header fits in front of the code");
#endif

}  // namespace

const void *publishExecutableCode(const uint8_t *bytes, uint32_t size) {
    if (bytes == nullptr || size == 0 || nextRequestFails()) {
        return nullptr;
    }
#if defined(_WIN32)
    void *block = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, bytes, size);
    DWORD previous = 0;
    if (!VirtualProtect(block, size, PAGE_EXECUTE_READ, &previous)) {
        VirtualFree(block, 0, MEM_RELEASE);
        return nullptr;
    }
    FlushInstructionCache(GetCurrentProcess(), block, size);
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
#else
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uint32_t page = pageSize > 0 ? static_cast<uint32_t>(pageSize) : 4096u;
    if (size > 0xFFFFFFFFu - kBlockHeaderSize - page) {
        return nullptr;
    }
    const uint32_t mappedSize = (size + kBlockHeaderSize + page - 1) / page * page;
    void *block =
        mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        return nullptr;
    }
    uint8_t *base = static_cast<uint8_t *>(block);
    BlockHeader header{mappedSize};
    std::memcpy(base, &header, sizeof header);
    std::memcpy(base + kBlockHeaderSize, bytes, size);
    if (mprotect(block, mappedSize, PROT_READ | PROT_EXEC) != 0) {
        munmap(block, mappedSize);
        return nullptr;
    }
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return base + kBlockHeaderSize;
#endif
}

void releaseExecutableCode(const void *code) {
    if (code == nullptr) {
        return;
    }
#if defined(_WIN32)
    VirtualFree(const_cast<void *>(code), 0, MEM_RELEASE);
#else
    uint8_t *base = const_cast<uint8_t *>(static_cast<const uint8_t *>(code)) - kBlockHeaderSize;
    BlockHeader header;
    std::memcpy(&header, base, sizeof header);
    munmap(base, header.mappedSize);
#endif
    uint32_t live = gLiveBlocks.load(std::memory_order_relaxed);
    while (live > 0 && !gLiveBlocks.compare_exchange_weak(live, live - 1, std::memory_order_relaxed)) {
    }
}

uint32_t liveExecutableBlocks() { return gLiveBlocks.load(std::memory_order_relaxed); }

void setExecutableMemoryFaults(ExecutableMemoryFaults mode, uint32_t seed) {
    gFaultMode.store(mode, std::memory_order_relaxed);
    gFaultState.store(seed != 0 ? seed : 1, std::memory_order_relaxed);  // xorshift must not start at 0
}

}  // namespace hox
