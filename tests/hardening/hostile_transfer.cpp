#include "hardening/hostile_transfer.h"
#include "hardening/memory_snapshot.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform/executable_memory.h"
#include "format/surface_extent.h"
#include "portable/portable_unscaled.h"
#include "transfer/plan_memo.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"
#include "support/versioned_record.h"
#include "support/code_tier.h"

extern "C" int32_t HOX_CALL hoxUnsupportedExport(int32_t *statusWord);

namespace hoxtest {

namespace {

// ---- Guarded memory ---------------------------------------------------------

size_t pageBytes() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return size_t(sysconf(_SC_PAGESIZE));
#endif
}

// Canary bytes repeat every kCanaryPeriod bytes of a region's data pages.
constexpr size_t kCanaryPeriod = 8192;
struct CanaryPattern {
    uint8_t bytes[kCanaryPeriod];
    CanaryPattern() {
        for (size_t i = 0; i < kCanaryPeriod; ++i) bytes[i] = uint8_t((i * 131u + 0x5Bu) ^ (i >> 8));
    }
};
// A function-local static: made once even when two threads build cases.
const uint8_t *canaryPattern() {
    static const CanaryPattern pattern;
    return pattern.bytes;
}
uint8_t canaryByte(size_t offset) { return canaryPattern()[offset % kCanaryPeriod]; }

// Fills [begin, end) of `data` with the canary pattern.
void fillCanary(uint8_t *data, size_t begin, size_t end) {
    while (begin < end) {
        size_t phase = begin % kCanaryPeriod;
        size_t run = kCanaryPeriod - phase < end - begin ? kCanaryPeriod - phase : end - begin;
        std::memcpy(data + begin, canaryPattern() + phase, run);
        begin += run;
    }
}

// First offset in [begin, end) whose byte is not the canary, or end.
size_t findCanaryChange(const uint8_t *data, size_t begin, size_t end) {
    while (begin < end) {
        size_t phase = begin % kCanaryPeriod;
        size_t run = kCanaryPeriod - phase < end - begin ? kCanaryPeriod - phase : end - begin;
        if (std::memcmp(data + begin, canaryPattern() + phase, run) != 0) {
            while (data[begin] == canaryByte(begin)) ++begin;
            return begin;
        }
        begin += run;
    }
    return end;
}
// Targets start out filled with this; only the canary around them is checked.
constexpr uint8_t kInteriorByte = 0xD5;

// Mappings are kept for reuse: a fuzzer makes thousands of regions of a few
// sizes each second, and mapping and faulting pages in would dominate.
// Pooled regions are whole powers of two pages long, and one serves any
// smaller surface as well (the smallest that fits is taken): its data pages
// end one guard page before the region's end, and every page before them is
// no-access.
struct PooledMapping {
    uint8_t *region;
    size_t total;
    size_t accessibleFrom;  // the offset of the last user's data pages
};
constexpr size_t kPoolCapacity = 32;
PooledMapping mappingPool[kPoolCapacity];
size_t pooledMappings = 0;
// The two-thread replay builds cases on two threads at once.
std::mutex mappingPoolLock;

// Only memory that its user fills is pooled: the pages of long rows are
// mapped but never filled, and must come back zero (a fresh mapping).
bool poolable(size_t size) { return size <= kMaxSurfaceBytes; }

// Most regions hold one page of data (the request's arrays): those are
// three pages long, the rest a power of two pages.
size_t regionLength(size_t total, size_t size) {
    if (!poolable(size) || total <= 3 * pageBytes()) return total;
    size_t length = 4 * pageBytes();
    while (length < total) length *= 2;
    return length;
}

uint8_t *mapNewRegion(size_t total) {
#if defined(_WIN32)
    return static_cast<uint8_t *>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
#else
    void *p = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
#endif
}

// A region of at least *total bytes (*total is set to its length),
// no-access from its start to *accessibleFrom (the whole region when it is
// new): the smallest pooled one that fits, else a new one.
uint8_t *mapRegion(size_t *total, size_t *accessibleFrom) {
    std::lock_guard<std::mutex> hold(mappingPoolLock);
    size_t best = pooledMappings;
    for (size_t i = 0; i < pooledMappings; ++i) {
        const size_t length = mappingPool[i].total;
        // Ties go to the lowest address, so that a case run twice gets the
        // same memory whatever order the pool holds it in (the memo of a
        // plan matches on surface addresses).
        if (length >= *total &&
            (best == pooledMappings || length < mappingPool[best].total ||
             (length == mappingPool[best].total && mappingPool[i].region < mappingPool[best].region)))
            best = i;
    }
    if (best == pooledMappings) {
        *accessibleFrom = *total;
        return mapNewRegion(*total);
    }
    uint8_t *region = mappingPool[best].region;
    *total = mappingPool[best].total;
    *accessibleFrom = mappingPool[best].accessibleFrom;
    mappingPool[best] = mappingPool[--pooledMappings];
    return region;
}

void unmapRegion(uint8_t *region, size_t total, size_t size, size_t accessibleFrom) {
    std::unique_lock<std::mutex> hold(mappingPoolLock);
    if (pooledMappings < kPoolCapacity && poolable(size)) {
        mappingPool[pooledMappings++] = PooledMapping{region, total, accessibleFrom};
        return;
    }
    hold.unlock();
#if defined(_WIN32)
    VirtualFree(region, 0, MEM_RELEASE);
#else
    munmap(region, total);
#endif
}

enum class Access { None, ReadOnly, ReadWrite };

bool protectPages(uint8_t *start, size_t length, Access access) {
    if (length == 0) return true;
#if defined(_WIN32)
    static const DWORD kinds[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE};
    DWORD old;
    return VirtualProtect(start, length, kinds[int(access)], &old) != 0;
#else
    static const int kinds[] = {PROT_NONE, PROT_READ, PROT_READ | PROT_WRITE};
    return mprotect(start, length, kinds[int(access)]) == 0;
#endif
}

// Data pages between no-access guard pages (one after them, one or more
// before); `size` bytes of them are the surface or array, placed as asked,
// and the rest is canary.
class GuardedRegion {
public:
    GuardedRegion(size_t size, Placement placement, uint32_t padding) : size_(size) {
        size_t page = pageBytes();
        size_t wanted = placement == Placement::Padded ? size + padding + (padding | 1) : size;
        dataLength_ = (wanted + page - 1) / page * page;
        if (dataLength_ == 0) dataLength_ = page;
        total_ = regionLength(dataLength_ + 2 * page, size);
        size_t accessibleFrom = total_;
        region_ = poolable(size) ? mapRegion(&total_, &accessibleFrom) : mapNewRegion(total_);
        if (region_ == nullptr) return;
        data_ = region_ + total_ - page - dataLength_;
        const size_t dataFrom = size_t(data_ - region_);
        // Pages a pooled region's last user had and this one does not.
        const bool headClosed = accessibleFrom >= dataFrom ||
                                protectPages(region_ + accessibleFrom, dataFrom - accessibleFrom, Access::None);
        if (!headClosed || !protectPages(data_, dataLength_, Access::ReadWrite)) {
            unmapRegion(region_, total_, size_, 0);
            region_ = nullptr;
            return;
        }
        switch (placement) {
        case Placement::FlushEnd: base_ = data_ + dataLength_ - size; break;
        case Placement::FlushStart: base_ = data_; break;
        case Placement::Padded: base_ = data_ + padding; break;
        }
        size_t begin = size_t(base_ - data_);
        fillCanary(data_, 0, begin);
        fillCanary(data_, begin + size_, dataLength_);
    }
    ~GuardedRegion() {
        if (region_ != nullptr) unmapRegion(region_, total_, size_, size_t(data_ - region_));
    }
    GuardedRegion(const GuardedRegion &) = delete;
    GuardedRegion &operator=(const GuardedRegion &) = delete;

    bool valid() const { return region_ != nullptr; }
    uint8_t *base() const { return base_; }
    size_t size() const { return size_; }

    void makeReadOnly() { protectPages(data_, dataLength_, Access::ReadOnly); }

    // First canary byte that changed, as an offset from base (negative
    // before the surface); false if all are intact.
    bool findChangedCanary(long long *where, uint8_t *value) const {
        size_t begin = size_t(base_ - data_);
        size_t changed = findCanaryChange(data_, 0, begin);
        if (changed == begin) changed = findCanaryChange(data_, begin + size_, dataLength_);
        if (changed == dataLength_) return false;
        *where = (long long)changed - (long long)begin;
        *value = data_[changed];
        return true;
    }

private:
    size_t size_;
    size_t dataLength_ = 0;
    size_t total_ = 0;
    uint8_t *region_ = nullptr;
    uint8_t *data_ = nullptr;
    uint8_t *base_ = nullptr;
};

// A read-only array or record of the request: one data page between two
// no-access guard pages, the bytes flush against the one after it. Where the
// system has anonymous files (Linux), the data page is a read-only view of a
// page that a second, writable mapping fills, so that a run makes no
// protection change for it (six of them a run, two calls each, were a fifth
// of the corpus tests' time); elsewhere it is a GuardedRegion made read-only
// once filled. Either way the library sees the same read-only bytes.
#if defined(__linux__)
#define HOX_HAVE_ALIASED_PAGES 1
struct AliasedPage {
    uint8_t *region;  // guard, read-only view, guard
    uint8_t *alias;   // the writable mapping of the same page
};
std::vector<AliasedPage> aliasedPagePool;
std::mutex aliasedPagePoolLock;

bool makeAliasedPage(AliasedPage *made) {
    const size_t page = pageBytes();
    const int fd = memfd_create("hox-guarded-page", MFD_CLOEXEC);
    if (fd < 0) return false;
    void *region = MAP_FAILED, *alias = MAP_FAILED;
    if (ftruncate(fd, off_t(page)) == 0) {
        region = mmap(nullptr, 3 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region != MAP_FAILED &&
            mmap(static_cast<uint8_t *>(region) + page, page, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
            munmap(region, 3 * page);
            region = MAP_FAILED;
        }
        if (region != MAP_FAILED) alias = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (region == MAP_FAILED || alias == MAP_FAILED) {
        if (region != MAP_FAILED) munmap(region, 3 * page);
        return false;
    }
    *made = AliasedPage{static_cast<uint8_t *>(region), static_cast<uint8_t *>(alias)};
    return true;
}
#else
#define HOX_HAVE_ALIASED_PAGES 0
#endif

class ReadOnlyBytes {
public:
    explicit ReadOnlyBytes(size_t size) : size_(size) {
#if HOX_HAVE_ALIASED_PAGES
        const size_t page = pageBytes();
        if (size <= page) {
            {
                std::lock_guard<std::mutex> hold(aliasedPagePoolLock);
                if (!aliasedPagePool.empty()) {
                    aliased_ = aliasedPagePool.back();
                    aliasedPagePool.pop_back();
                }
            }
            if (aliased_.region != nullptr || makeAliasedPage(&aliased_)) {
                fillCanary(aliased_.alias, 0, page - size);
                return;
            }
        }
#endif
        fallback_.reset(new GuardedRegion(size, Placement::FlushEnd, 0));
    }
    ~ReadOnlyBytes() {
#if HOX_HAVE_ALIASED_PAGES
        if (aliased_.region != nullptr) {
            std::lock_guard<std::mutex> hold(aliasedPagePoolLock);
            aliasedPagePool.push_back(aliased_);
        }
#endif
    }
    ReadOnlyBytes(const ReadOnlyBytes &) = delete;
    ReadOnlyBytes &operator=(const ReadOnlyBytes &) = delete;

    bool valid() const { return fallback_ == nullptr || fallback_->valid(); }
    // Where the bytes are written before the call.
    uint8_t *writable() const {
#if HOX_HAVE_ALIASED_PAGES
        if (aliased_.region != nullptr) return aliased_.alias + pageBytes() - size_;
#endif
        return fallback_->base();
    }
    // What the library is handed: read-only once sealed.
    const uint8_t *base() const {
#if HOX_HAVE_ALIASED_PAGES
        if (aliased_.region != nullptr) return aliased_.region + 2 * pageBytes() - size_;
#endif
        return fallback_->base();
    }
    void seal() {
        if (fallback_ != nullptr) fallback_->makeReadOnly();
    }

private:
    size_t size_;
#if HOX_HAVE_ALIASED_PAGES
    AliasedPage aliased_{nullptr, nullptr};
#endif
    std::unique_ptr<GuardedRegion> fallback_;
};

// ---- x87 state ----------------------------------------------------------------

struct FpuState {
    uint16_t control;
    uint16_t tags;  // 0xFFFF when every register is empty
};

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#define HOX_HAVE_FPU_CHECK 1
__attribute__((noinline)) FpuState readFpuState() {
    uint32_t environment[7];
    __asm__ __volatile__("fnstenv %0" : "=m"(environment));
    // fnstenv masks every exception afterwards; put the environment back.
    __asm__ __volatile__("fldenv %0" : : "m"(environment));
    return FpuState{uint16_t(environment[0]), uint16_t(environment[2])};
}
#else
#define HOX_HAVE_FPU_CHECK 0
FpuState readFpuState() { return FpuState{0, 0xFFFF}; }
#endif

// The host's settings: the x87 control word and MXCSR. Unmasking happens
// with the exception flags cleared, so nothing earlier traps; after the call
// the flags the library left are read before the masks are put back.
struct HostFpu {
    uint16_t control;
    uint32_t mxcsr;
};

#if HOX_HAVE_FPU_CHECK
HostFpu readHostFpu() {
    HostFpu f;
    __asm__ __volatile__("fnstcw %0" : "=m"(f.control));
    __asm__ __volatile__("stmxcsr %0" : "=m"(f.mxcsr));
    return f;
}
void writeHostFpu(const HostFpu &f) {
    __asm__ __volatile__("fnclex");
    __asm__ __volatile__("fldcw %0" : : "m"(f.control));
    uint32_t mxcsr = f.mxcsr & ~0x3Fu;  // no pending SSE flags either
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr));
}
// Exception flags raised and unmasked: pending in the x87 unit (they trap at
// the host's next x87 instruction) or set in MXCSR against an unmasked bit.
uint32_t unmaskedFlagsRaised() {
    uint16_t status;
    uint16_t control;
    uint32_t mxcsr;
    __asm__ __volatile__("fnstsw %0" : "=m"(status));
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    return (status & ~control & 0x3Fu) | ((mxcsr & ~(mxcsr >> 7) & 0x3Fu) << 8);
}
#else
HostFpu readHostFpu() { return HostFpu{0, 0}; }
void writeHostFpu(const HostFpu &) {}
uint32_t unmaskedFlagsRaised() { return 0; }
#endif

}  // namespace

bool applyHostFpuSettings = true;
bool applyHostFpuTraps = true;

namespace {

// The settings a case asks for, from the process's own.
HostFpu hostFpuFor(const HostileCase &c, const HostFpu &own) {
    HostFpu f = own;
    static const uint16_t precision[4] = {0, 0x000, 0x200, 0x300};
    if (c.fpuPrecision != 0) f.control = uint16_t((f.control & ~0x300u) | precision[c.fpuPrecision & 3]);
    // Bits 0-5 of the x87 word and 7-12 of MXCSR mask the six exceptions.
    static const uint32_t unmask[4] = {0, 0x3F, 0x0D, 0x32};
    uint32_t bits = applyHostFpuTraps ? unmask[c.fpuTraps & 3] : 0;
    f.control = uint16_t(f.control & ~bits);
    f.mxcsr &= ~(bits << 7);
    return f;
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string describef(const char *fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

CaseOutcome failed(std::string why) {
    CaseOutcome outcome;
    outcome.ok = false;
    outcome.failure = std::move(why);
    return outcome;
}

uint32_t nextRandom(uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The bytes a surface really has: its rows, also for a negative stride.
size_t extentBytes(const HostileSurfaceShape &s) { return size_t(rowBytes(s.pitch)) * s.height; }

// Whether all `size` bytes at `bytes` are `value`, compared a block at a
// time (a byte loop is slow under the sanitizers).
bool allFilledWith(const uint8_t *bytes, size_t size, uint8_t value) {
    thread_local uint8_t block[4096];
    if (block[0] != value || block[sizeof block - 1] != value) std::memset(block, value, sizeof block);
    for (size_t done = 0; done < size; done += sizeof block) {
        size_t run = size - done < sizeof block ? size - done : sizeof block;
        if (std::memcmp(bytes + done, block, run) != 0) return false;
    }
    return true;
}

// What a target's memory holds before the transfer: kInteriorByte, or for
// memory of long rows, left as mapped, zero.
uint8_t interiorOf(size_t size) { return size <= kMaxSurfaceBytes ? kInteriorByte : 0; }

// Asks hoxSurface_ExplainTarget about every target of the guarded request
// and checks that the dry run wrote nothing: targets, counters and cache as
// they were. Targets in the source's memory are not filled, and not checked.
CaseOutcome explainEveryTarget(const RawTransferRequest *request, GuardedRegion *const *regions,
                               const bool *inSourceMemory, std::vector<hoxTargetReport> *reports) {
    hox::TransferCounters countersBefore = hox::transferCounters();
    const hox::RoutineCacheView cacheBefore = hox::routineCacheView();
    reports->assign(request->targetCount, hoxtest::sizedRecord<hoxTargetReport>());
    for (uint32_t i = 0; i < request->targetCount; ++i) {
        hoxStatus status = hoxSurface_ExplainTarget(nullptr, request, i, &(*reports)[i]);
        if (status != hoxStatus_Ok) return failed(describef("explaining target %u returned %d", unsigned(i), int(status)));
    }
    const hox::TransferCounters countersAfter = hox::transferCounters();
    if (std::memcmp(&countersBefore, &countersAfter, sizeof countersBefore) != 0)
        return failed("explaining the targets changed the transfer counters");
    const hox::RoutineCacheView cacheAfter = hox::routineCacheView();
    if (std::memcmp(&cacheBefore, &cacheAfter, sizeof cacheBefore) != 0)
        return failed("explaining the targets changed the routine cache");
    for (uint32_t i = 0; i < request->targetCount; ++i) {
        if (inSourceMemory[i]) continue;
        if (!allFilledWith(regions[i]->base(), regions[i]->size(), interiorOf(regions[i]->size())))
            return failed(describef("explaining target %u wrote into it", unsigned(i)));
    }
    return CaseOutcome{};
}

// The surface's base within its memory: the top row, which for a negative
// stride is the last row in memory.
uint8_t *surfaceBase(const HostileSurfaceShape &s, uint8_t *memory) {
    if (s.pitch < 0x80000000u || s.height == 0) return memory;
    return memory + size_t(rowBytes(s.pitch)) * (s.height - 1);
}

// The copies of a case's targets, one a target. The copies stay when a
// later case has fewer targets, so that their buffers serve the next one.
class TargetCopies {
public:
    void take(GuardedRegion *const *regions, uint32_t count) {
        if (copies_.size() < count) copies_.resize(count);
        for (uint32_t i = 0; i < count; ++i) copies_[i].take(regions[i]->base(), regions[i]->size());
        count_ = count;
    }
    size_t size() const { return count_; }
    const MemorySnapshot &operator[](size_t i) const { return copies_[i]; }
    void swap(TargetCopies &other) {
        copies_.swap(other.copies_);
        std::swap(count_, other.count_);
    }

private:
    std::vector<MemorySnapshot> copies_;
    size_t count_ = 0;
};

// The first offset at which two copies of the same size differ (callers
// know they differ).
size_t firstDifferingByte(const MemorySnapshot &a, const MemorySnapshot &b) { return a.firstDifferenceFrom(b); }

// What a case's memory held before the transfer and after it, per target.
struct TargetContents {
    TargetCopies before, after;
};

// The last source a thread made, kept for the next run of the same case.
struct MadeSource {
    uint32_t seed = 0;
    uint32_t stateAfter = 0;
    std::vector<uint8_t> bytes;
};

// Each thread's buffers, kept from case to case (a fresh megabyte for every
// copy costs more than the transfer it records). They are not thread_local
// objects: the second thread of a paired run once crashed under Wine (64-bit
// MinGW build) freeing a garbage pointer in its thread-exit cleanup, where
// the emulated thread-local storage and the thread_local destructors are
// torn down by separate key destructors in no set order.
// The sets live here, one per thread that ran cases; a thread that ends
// hands its set back for the next (releaseThreadBuffers).
struct ThreadBuffers {
    TargetContents contents[2];
    MadeSource lastSource;
};
std::mutex threadBuffersLock;
std::vector<std::unique_ptr<ThreadBuffers>> everyThreadBuffers;
std::vector<ThreadBuffers *> spareThreadBuffers;
thread_local ThreadBuffers *threadBuffers = nullptr;

ThreadBuffers &buffersOfThisThread() {
    if (threadBuffers == nullptr) {
        std::lock_guard<std::mutex> hold(threadBuffersLock);
        if (spareThreadBuffers.empty()) {
            everyThreadBuffers.emplace_back(new ThreadBuffers);
            spareThreadBuffers.push_back(everyThreadBuffers.back().get());
        }
        threadBuffers = spareThreadBuffers.back();
        spareThreadBuffers.pop_back();
    }
    return *threadBuffers;
}

void releaseThreadBuffers() {
    if (threadBuffers == nullptr) return;
    std::lock_guard<std::mutex> hold(threadBuffersLock);
    spareThreadBuffers.push_back(threadBuffers);
    threadBuffers = nullptr;
}

// Callers that hold two copies at once take two slots.
TargetContents &reusedContents(size_t slot) { return buffersOfThisThread().contents[slot]; }

// The memory a target's surface lies in: the source's, or the first
// target's of a chain of shared memory.
// Only earlier targets can lend their memory.
int32_t memoryOwner(const HostileCase &c, uint32_t i) {
    int32_t owner = c.targets[i].memory;
    if (owner >= int32_t(i)) return int32_t(i);
    while (owner >= 0 && c.targets[owner].memory != kOwnMemory) {
        int32_t next = c.targets[owner].memory;
        if (next >= owner) return owner;
        owner = next;
    }
    return owner >= 0 ? owner : owner == kSourceMemory ? kSourceMemory : int32_t(i);
}

// Whether target i's memory is also the source's or another target's.
bool sharesMemory(const HostileCase &c, uint32_t i) {
    uint32_t count = c.targetCount > kMaxHostileTargets ? kMaxHostileTargets : c.targetCount;
    int32_t owner = memoryOwner(c, i);
    if (owner != int32_t(i)) return true;
    for (uint32_t j = 0; j < count; ++j)
        if (j != i && memoryOwner(c, j) == owner) return true;
    return false;
}

// Fills a source with the bytes of its seed and returns the generator's
// state after them. The checks run one case several times: the last
// source's bytes are kept and copied when they are asked for again.
uint32_t fillSource(uint8_t *bytes, size_t size, uint32_t seed) {
    MadeSource &last = buffersOfThisThread().lastSource;
    if (last.seed == (seed | 1) && last.bytes.size() == size) {
        if (size != 0) std::memcpy(bytes, last.bytes.data(), size);
        return last.stateAfter;
    }
    uint32_t state = seed | 1;
    size_t whole = size / 4 * 4;
    for (size_t i = 0; i < whole; i += 4) {
        uint32_t word = nextRandom(state);
        std::memcpy(bytes + i, &word, 4);
    }
    for (size_t i = whole; i < size; ++i) bytes[i] = uint8_t(nextRandom(state));
    last.seed = seed | 1;
    last.stateAfter = state;
    last.bytes.resize(size);
    copyBytes(last.bytes.data(), bytes, size);
    return state;
}

// Where two threads running the same case meet before the call, so that
// their transfers overlap rather than one finishing while the other still
// builds its surfaces. A thread that gives up before reaching it still
// arrives (see arriveOnce), or its partner would wait for ever.
struct StartLine {
    std::atomic<uint32_t> arrived{0};
    uint32_t parties = 2;
};

// One thread's place at a StartLine.
struct Runner {
    StartLine *line = nullptr;
    bool arrived = false;
    void arriveOnce() {
        if (line == nullptr || arrived) return;
        arrived = true;
        line->arrived.fetch_add(1);
        while (line->arrived.load() < line->parties) std::this_thread::yield();
    }
};

// Builds and runs one case; with `contents`, copies every target's bytes out
// before and after; with `reports`, explains every target before the transfer;
// with `runner`, waits at its start line just before the call (and counts the
// executable memory as another thread may hold it).
CaseOutcome runCase(const HostileCase &c, hoxContext *context, TargetContents *contents,
                    std::vector<hoxTargetReport> *reports = nullptr, Runner *runner = nullptr) {
    uint32_t count = c.targetCount > kMaxHostileTargets ? kMaxHostileTargets : c.targetCount;
    bool sourceShared = false;
    for (uint32_t i = 0; i < count; ++i) sourceShared = sourceShared || memoryOwner(c, i) == kSourceMemory;

    GuardedRegion source(extentBytes(c.source), c.source.placement, c.source.padding);
    if (!source.valid()) return failed("test harness: no memory for the source");
    uint32_t state = fillSource(source.base(), source.size(), c.sourceSeed);
    // A source that is also a target's memory must stay writable.
    if (!sourceShared) source.makeReadOnly();

    // Each target's memory: its own region, or the one it shares.
    std::unique_ptr<GuardedRegion> surfaces[kMaxHostileTargets];
    GuardedRegion *regions[kMaxHostileTargets] = {};
    for (uint32_t i = 0; i < count; ++i) {
        int32_t owner = memoryOwner(c, i);
        if (owner == kSourceMemory) {
            regions[i] = &source;
            continue;
        }
        if (owner != int32_t(i)) {
            regions[i] = regions[owner];
            continue;
        }
        const HostileSurfaceShape &s = c.targets[i].surface;
        surfaces[i].reset(new GuardedRegion(extentBytes(s), s.placement, s.padding));
        if (!surfaces[i]->valid()) return failed("test harness: no memory for a target");
        // Memory of long rows is left as mapped (zero): filling it would cost
        // what the clamp saves.
        if (interiorOf(surfaces[i]->size()) != 0) std::memset(surfaces[i]->base(), kInteriorByte, surfaces[i]->size());
        regions[i] = surfaces[i].get();
    }
    if (contents != nullptr) contents->before.take(regions, count);

    ReadOnlyBytes descs(sizeof(SurfaceDesc) * count);
    ReadOnlyBytes rects(sizeof(TargetRect) * count);
    ReadOnlyBytes scaleX(sizeof(float) * count);
    ReadOnlyBytes scaleY(sizeof(float) * count);
    ReadOnlyBytes flags(sizeof(uint32_t) * count);
    ReadOnlyBytes record(sizeof(RawTransferRequest));
    if (!descs.valid() || !rects.valid() || !scaleX.valid() || !scaleY.valid() || !flags.valid() ||
        !record.valid()) {
        return failed("test harness: no memory for the request");
    }

    auto describe = [&](const HostileSurfaceShape &s, uint8_t *base) {
        SurfaceDesc d;
        d.variant = s.variant;
        d.format = s.format;
        d.tiling = s.tiling;
        d.base = base;
        d.height = s.height;
        d.pitch = s.pitch;
        d.reserved1 = nextRandom(state);  // never read by the library
        d.reserved2 = nextRandom(state);
        return d;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const HostileTargetShape &t = c.targets[i];
        SurfaceDesc d = describe(t.surface, surfaceBase(t.surface, regions[i]->base()));
        std::memcpy(descs.writable() + i * sizeof d, &d, sizeof d);
        std::memcpy(rects.writable() + i * sizeof(TargetRect), &t.rect, sizeof(TargetRect));
        std::memcpy(scaleX.writable() + i * sizeof(float), &t.scaleX, sizeof(float));
        std::memcpy(scaleY.writable() + i * sizeof(float), &t.scaleY, sizeof(float));
        std::memcpy(flags.writable() + i * sizeof(uint32_t), &t.flags, sizeof(uint32_t));
    }
    RawTransferRequest request;
    std::memset(&request, 0, sizeof request);
    request.source = describe(c.source, surfaceBase(c.source, source.base()));
    request.srcX = c.srcX;
    request.srcY = c.srcY;
    request.srcWidth = c.srcWidth;
    request.srcHeight = c.srcHeight;
    request.targetCount = count;
    bool nullArrays = count == 0 && c.nullArrays;
    request.targets = nullArrays ? nullptr : reinterpret_cast<const SurfaceDesc *>(descs.base());
    request.targetRects = nullArrays ? nullptr : reinterpret_cast<const TargetRect *>(rects.base());
    request.scaleX = nullArrays ? nullptr : reinterpret_cast<const float *>(scaleX.base());
    request.scaleY = nullArrays ? nullptr : reinterpret_cast<const float *>(scaleY.base());
    request.targetFlags = nullArrays ? nullptr : reinterpret_cast<const uint32_t *>(flags.base());
    std::memcpy(record.writable(), &request, sizeof request);
    for (ReadOnlyBytes *r : {&descs, &rects, &scaleX, &scaleY, &flags, &record}) r->seal();

    uint8_t contextBefore[sizeof(hoxContext)];
    if (context != nullptr) std::memcpy(contextBefore, context, sizeof contextBefore);

    const RawTransferRequest *guardedRequest = reinterpret_cast<const RawTransferRequest *>(record.base());
    if (reports != nullptr) {
        bool inSourceMemory[kMaxHostileTargets] = {};
        for (uint32_t i = 0; i < count; ++i) inSourceMemory[i] = regions[i] == &source;
        CaseOutcome explained = explainEveryTarget(guardedRequest, regions, inSourceMemory, reports);
        if (!explained.ok) return explained;
    }
    hox::TransferCounters countersBefore = hox::transferCounters();
    if (c.memoryFaults) hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::Random, c.sourceSeed);
    const bool hostFpu = applyHostFpuSettings && (c.fpuPrecision != 0 || c.fpuTraps != 0);
    const HostFpu ownFpu = readHostFpu();
    if (hostFpu) writeHostFpu(hostFpuFor(c, ownFpu));
    if (runner != nullptr) runner->arriveOnce();
    FpuState fpuBefore = readFpuState();
    hoxStatus status = hoxStatus_Ok;
    switch (c.entry) {
    case Entry::RawTransfer:
        // A null context is never read; a null request is no transfer at all.
        status = hoxSurface_RawTransfer(c.nullEntry == NullEntry::Context ? nullptr : context,
                                        c.nullEntry == NullEntry::Request ? nullptr : guardedRequest);
        break;
    case Entry::PortableUnscaled:
        // A path's own statuses are its business; only safety is checked.
        for (uint32_t i = 0; i < count; ++i) hox::portableTransferUnscaled(context, guardedRequest, i, hoxtest::activeRowTier());
        break;
    }
    FpuState fpuAfter = readFpuState();
    const uint32_t raised = hostFpu ? unmaskedFlagsRaised() : 0;
    const HostFpu fpuInCall = readHostFpu();
    if (hostFpu) writeHostFpu(ownFpu);
    if (c.memoryFaults) hox::setExecutableMemoryFaults(hox::ExecutableMemoryFaults::None);
    if (raised != 0) {
        return failed(describef("floating-point exception raised against the host's masks (x87 flags 0x%02X, "
                                "SSE flags 0x%02X; control word 0x%04X)",
                                unsigned(raised & 0x3F), unsigned(raised >> 8), unsigned(fpuInCall.control)));
    }
    if (hostFpu && fpuInCall.mxcsr != hostFpuFor(c, ownFpu).mxcsr && (fpuInCall.mxcsr & ~0x3Fu) !=
                                                                        (hostFpuFor(c, ownFpu).mxcsr & ~0x3Fu)) {
        return failed(describef("MXCSR changed during the transfer to 0x%08X", unsigned(fpuInCall.mxcsr)));
    }

    if (status != hoxStatus_Ok) return failed(describef("hoxSurface_RawTransfer returned %d", int(status)));
    if (HOX_HAVE_FPU_CHECK && fpuAfter.tags != 0xFFFF) {
        return failed(describef("x87 registers left in use after the transfer (tag word 0x%04X): missing emms",
                             unsigned(fpuAfter.tags)));
    }
    if (fpuAfter.control != fpuBefore.control) {
        return failed(describef("x87 control word changed from 0x%04X to 0x%04X", unsigned(fpuBefore.control),
                             unsigned(fpuAfter.control)));
    }
    if (sourceShared) {
        long long where;
        uint8_t value;
        if (source.findChangedCanary(&where, &value)) {
            return failed(describef("the source, a target's memory too: byte at offset %lld from its memory "
                                    "changed to 0x%02X, outside its %u bytes",
                                    where, unsigned(value), unsigned(source.size())));
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        long long where;
        uint8_t value;
        if (surfaces[i] != nullptr && surfaces[i]->findChangedCanary(&where, &value)) {
            return failed(describef("target %u: byte at offset %lld from its base changed to 0x%02X, "
                                 "outside its %u bytes (pitch %u, height %u)",
                                 unsigned(i), where, unsigned(value), unsigned(surfaces[i]->size()),
                                 unsigned(c.targets[i].surface.pitch), unsigned(c.targets[i].surface.height)));
        }
    }
    if (context != nullptr && std::memcmp(contextBefore, context, sizeof contextBefore) != 0) {
        return failed("the transfer wrote into the context record");
    }
    // Every live block of executable memory is a cached routine, or one
    // evicted while another thread transferred, released at a later
    // insertion (none in a process that never ran two at once). While
    // another thread transfers, it may also hold one it is making: the
    // caller of a paired run checks once both have returned.
    const uint32_t liveBound = hox::kRoutineCacheEntries + hox::deferredRoutineCount();
    if (runner == nullptr && hox::liveExecutableBlocks() > liveBound) {
        return failed(describef("%u blocks of executable memory live, more than the cache's %u entries and %u "
                                "deferred", unsigned(hox::liveExecutableBlocks()),
                                unsigned(hox::kRoutineCacheEntries), unsigned(hox::deferredRoutineCount())));
    }
    CaseOutcome outcome;
    outcome.servedByRoutine = hox::transferCounters().targetsServedByRoutine - countersBefore.targetsServedByRoutine;
    outcome.servedPortably = hox::transferCounters().targetsServedPortably - countersBefore.targetsServedPortably;
    outcome.untouched = hox::transferCounters().targetsUntouched - countersBefore.targetsUntouched;
    outcome.servedUnscaled =
        hox::transferCounters().targetsPortableUnscaled - countersBefore.targetsPortableUnscaled;
    outcome.servedGeneral = hox::transferCounters().targetsPortableGeneral - countersBefore.targetsPortableGeneral;
    if (contents != nullptr) contents->after.take(regions, count);
    return outcome;
}

}  // namespace

CaseOutcome runHostileCase(const HostileCase &c, hoxContext *context) { return runCase(c, context, nullptr); }


CaseOutcome crossCheckFpuSettings(const HostileCase &c, hoxContext *context) {
    CaseOutcome result;
    if (!applyHostFpuSettings || (c.fpuPrecision == 0 && c.fpuTraps == 0)) return result;
    // Random faults of executable memory make the two runs differ by
    // themselves: a routine refused in one may be generated or cached in the
    // other, and pairs only a routine serves are then written in one only.
    if (c.memoryFaults) return result;
    TargetContents &withSettings = reusedContents(0), &withOwn = reusedContents(1);
    CaseOutcome outcome = runCase(c, context, &withSettings);
    if (!outcome.ok) return outcome;
    HostileCase own = c;
    own.fpuPrecision = own.fpuTraps = 0;
    outcome = runCase(own, context, &withOwn);
    if (!outcome.ok) return outcome;
    for (size_t i = 0; i < withSettings.after.size(); ++i) {
        const MemorySnapshot &a = withSettings.after[i], &b = withOwn.after[i];
        if (a == b) continue;
        const size_t at = firstDifferingByte(a, b);
        return failed(describef("target %u (format 0x%X, scale %g x %g, flags %u): x87 precision %u and traps %u "
                                "give other bytes than the process's own settings, first at byte %u "
                                "(0x%02X against 0x%02X)",
                                unsigned(i), unsigned(c.targets[i].surface.format), double(c.targets[i].scaleX),
                                double(c.targets[i].scaleY), unsigned(c.targets[i].flags), unsigned(c.fpuPrecision),
                                unsigned(c.fpuTraps), unsigned(at), unsigned(a.at(at)), unsigned(b.at(at))));
    }
    return result;
}



namespace {

// Whether the bytes the library takes a surface to reach are those it has.
bool extentIsItsMemory(const HostileSurfaceShape &s) {
    return hox::surfaceExtent(s.tiling, s.pitch, s.height).size == extentBytes(s);
}

}  // namespace

namespace {

// The counts that say where each target went; which routines were made or
// found depends on what the cache held, and the short way on the thread's memo.
struct RoutingCounts {
    uint32_t seen, byRoutine, portably, untouched, unscaled, general;
};
RoutingCounts routingCounts() {
    const hox::TransferCounters t = hox::transferCounters();
    return RoutingCounts{t.targetsSeen,      t.targetsServedByRoutine,  t.targetsServedPortably,
                         t.targetsUntouched, t.targetsPortableUnscaled, t.targetsPortableGeneral};
}
RoutingCounts countsSince(const RoutingCounts &a, const RoutingCounts &b) {
    return RoutingCounts{b.seen - a.seen,           b.byRoutine - a.byRoutine, b.portably - a.portably,
                         b.untouched - a.untouched, b.unscaled - a.unscaled,   b.general - a.general};
}

std::string firstDifference(const MemorySnapshot &alone, const MemorySnapshot &paired) {
    if (alone.size() != paired.size()) return describef("%u bytes against %u", unsigned(paired.size()), unsigned(alone.size()));
    const size_t at = firstDifferingByte(alone, paired);
    return describef("first at byte %u (0x%02X against 0x%02X alone)", unsigned(at), unsigned(paired.at(at)),
                     unsigned(alone.at(at)));
}

}  // namespace

CaseOutcome crossCheckTwoThreads(const HostileCase &c, hoxContext *context) {
    CaseOutcome result;
    // The fault seam is the process's: two threads would share its draws.
    if (c.memoryFaults) return result;
    TargetContents &alone = reusedContents(0);
    const RoutingCounts beforeAlone = routingCounts();
    CaseOutcome outcome = runCase(c, context, &alone);
    if (!outcome.ok) return outcome;
    const RoutingCounts aloneCounts = countsSince(beforeAlone, routingCounts());

    StartLine line;
    struct Paired {
        CaseOutcome outcome;
        TargetCopies after;
    } paired[2];
    const RoutingCounts beforePair = routingCounts();
    // The second thread's slots are its own; this one's first holds the run alone.
    auto run = [&](Paired &p, size_t slot) {
        Runner runner;
        runner.line = &line;
        TargetContents &mine = reusedContents(slot);
        p.outcome = runCase(c, context, &mine, nullptr, &runner);
        runner.arriveOnce();
        p.after.swap(mine.after);
    };
    std::thread second([&] {
        run(paired[1], 0);
        releaseThreadBuffers();
    });
    run(paired[0], 1);
    second.join();
    const RoutingCounts pairCounts = countsSince(beforePair, routingCounts());

    for (unsigned t = 0; t < 2; ++t) {
        if (!paired[t].outcome.ok) return failed(describef("thread %u of two: ", t) + paired[t].outcome.failure);
        for (size_t i = 0; i < alone.after.size(); ++i) {
            if (paired[t].after[i] == alone.after[i]) continue;
            return failed(describef("target %u (format 0x%X, tiling %u, scale %g x %g, flags %u): thread %u of two "
                                    "wrote other bytes than the case run alone, ",
                                    unsigned(i), unsigned(c.targets[i].surface.format),
                                    unsigned(c.targets[i].surface.tiling), double(c.targets[i].scaleX),
                                    double(c.targets[i].scaleY), unsigned(c.targets[i].flags), t) +
                          firstDifference(alone.after[i], paired[t].after[i]));
        }
    }
    // With both back, every live block is a cached routine or an evicted one
    // waiting for the transfers that began before its eviction.
    const uint32_t live = hox::liveExecutableBlocks(), deferred = hox::deferredRoutineCount();
    if (live > hox::kRoutineCacheEntries + deferred) {
        return failed(describef("%u blocks of executable memory live after two threads, more than the cache's %u "
                                "entries and %u deferred", unsigned(live), unsigned(hox::kRoutineCacheEntries),
                                unsigned(deferred)));
    }
    // Counts are exact sums of both threads' own; surfaces whose extent is
    // not their memory may be routed by where it happens to lie (see
    // crossCheckShortWay), so those are compared by bytes alone.
    bool extentsAreMemory = extentIsItsMemory(c.source);
    const uint32_t count = c.targetCount > kMaxHostileTargets ? kMaxHostileTargets : c.targetCount;
    for (uint32_t i = 0; i < count; ++i) extentsAreMemory = extentsAreMemory && extentIsItsMemory(c.targets[i].surface);
    const uint32_t *a = &aloneCounts.seen, *p = &pairCounts.seen;
    static const char *const names[] = {"seen", "served by routine", "served portably", "untouched",
                                        "portable unscaled", "portable general"};
    static_assert(sizeof names / sizeof names[0] == sizeof(RoutingCounts) / sizeof(uint32_t), "a name a count");
    for (size_t k = 0; extentsAreMemory && k < sizeof names / sizeof names[0]; ++k) {
        if (p[k] != 2 * a[k]) {
            return failed(describef("two threads counted %u targets %s, the case alone %u", unsigned(p[k]),
                                    names[k], unsigned(a[k])));
        }
    }
    result.crossChecked = count;
    return result;
}

CaseOutcome crossCheckShortWay(const HostileCase &c, hoxContext *context, uint32_t *takenShortWay) {
    CaseOutcome result;
    // Random faults of executable memory make two runs differ by themselves.
    if (c.memoryFaults) return result;
    constexpr size_t kCounters = sizeof(hox::TransferCounters) / sizeof(uint32_t);
    static_assert(sizeof(hox::TransferCounters) % sizeof(uint32_t) == 0, "counters are words");
    constexpr size_t kShortcutCounter = offsetof(hox::TransferCounters, targetsServedByShortcut) / sizeof(uint32_t);
    struct Run {
        TargetContents &contents;
        uint32_t counts[kCounters];
    };
    const bool previous = hox::setPlanMemo(false);
    // Every run starts from an empty cache, so that each makes and finds the
    // same routines (a full cache evicts by the order of earlier hits).
    auto run = [&](bool shortWay, Run &r) {
        hox::clearRoutineCache();
        hox::setPlanMemo(shortWay);
        uint32_t before[kCounters], after[kCounters];
        const hox::TransferCounters countsBefore = hox::transferCounters();
        std::memcpy(before, &countsBefore, sizeof before);
        CaseOutcome outcome = runCase(c, context, &r.contents);
        const hox::TransferCounters countsAfter = hox::transferCounters();
        std::memcpy(after, &countsAfter, sizeof after);
        for (size_t k = 0; k < kCounters; ++k) r.counts[k] = after[k] - before[k];
        if (takenShortWay != nullptr && shortWay) *takenShortWay += r.counts[kShortcutCounter];
        r.counts[kShortcutCounter] = 0;
        return outcome;
    };
    auto sameCounts = [](const Run &a, const Run &b) { return std::memcmp(a.counts, b.counts, sizeof a.counts) == 0; };
    Run on{reusedContents(0), {}}, off{reusedContents(1), {}};
    CaseOutcome outcome = run(false, off);
    if (outcome.ok) outcome = run(true, on);
    hox::setPlanMemo(previous);
    // A surface whose extent, as the library works it out, is not its memory
    // (a tiled surface with a negative pitch reaches pitch x height bytes)
    // overlaps other surfaces or not as the memory happens to be placed, so
    // two runs of the full decision may route its targets otherwise: such
    // cases are compared by their bytes alone.
    bool extentsAreMemory = extentIsItsMemory(c.source);
    const uint32_t count = c.targetCount > kMaxHostileTargets ? kMaxHostileTargets : c.targetCount;
    for (uint32_t i = 0; i < count; ++i) extentsAreMemory = extentsAreMemory && extentIsItsMemory(c.targets[i].surface);
    const bool countsDiffer = outcome.ok && extentsAreMemory && !sameCounts(on, off);
    if (!outcome.ok) return outcome;
    if (countsDiffer) {
        for (size_t k = 0; k < kCounters; ++k)
            if (on.counts[k] != off.counts[k])
                return failed(describef("the short way counted otherwise: counter %u is %u against %u", unsigned(k),
                                        unsigned(on.counts[k]), unsigned(off.counts[k])));
    }
    for (size_t i = 0; i < off.contents.after.size(); ++i) {
        const MemorySnapshot &a = off.contents.after[i], &b = on.contents.after[i];
        if (a == b) continue;
        const size_t at = firstDifferingByte(a, b);
        return failed(describef("target %u (format 0x%X, flags %u): the short way wrote other bytes, first at "
                                "byte %u (0x%02X against 0x%02X)",
                                unsigned(i), unsigned(c.targets[i].surface.format), unsigned(c.targets[i].flags),
                                unsigned(at), unsigned(b.at(at)), unsigned(a.at(at))));
    }
    return result;
}

CaseOutcome runLifecycleCalls(uint8_t calls, hoxContext **context) {
    if (calls & kCallInitialise) {
        hoxStatus status = hoxSurface_Component_Initialise(*context);
        if (status != hoxStatus_Ok) return failed(describef("Initialise of the live context returned %d", int(status)));
    }
    if (calls & kCallTerminate) {
        hoxStatus status = hoxSurface_Component_Terminate(*context);
        if (status != hoxStatus_Ok && status != hoxStatus_NotInitialised)
            return failed(describef("Terminate of the live context returned %d", int(status)));
        if (status == hoxStatus_NotInitialised && (*context)->status != hoxStatus_NotInitialised)
            return failed("Terminate returned 19 without storing it");
    }
    if (calls & kCreateWhileLive) {
        hoxContext *other = reinterpret_cast<hoxContext *>(uintptr_t(0x5EED));
        hoxStatus status = hoxContext_Create(0, &other);
        if (status != hoxStatus_ContextExists || other != reinterpret_cast<hoxContext *>(uintptr_t(0x5EED)))
            return failed(describef("a second Create returned %d or wrote its out pointer", int(status)));
    }
    if (calls & kCallWithNulls) {
        const hoxStatus statuses[] = {hoxContext_Create(0, nullptr), hoxSurface_Component_Initialise(nullptr),
                                      hoxSurface_Component_Terminate(nullptr), hoxContext_Destroy(nullptr),
                                      hoxUnsupportedExport(nullptr)};
        const hoxStatus expected[] = {hoxStatus_InvalidArgument, hoxStatus_InvalidArgument,
                                      hoxStatus_InvalidArgument, hoxStatus_Ok, hoxStatus_NotSupported};
        for (size_t k = 0; k < 5; ++k) {
            if (statuses[k] != expected[k])
                return failed(describef("null argument call %u returned %d, not %d", unsigned(k), int(statuses[k]),
                                        int(expected[k])));
        }
    }
    if (calls & kRecreateContext) {
        hoxContext *old = *context;
        hoxStatus first = hoxContext_Destroy(old);
        hoxStatus second = hoxContext_Destroy(old);
        hoxStatus stale = hoxSurface_Component_Initialise(old);
        *context = nullptr;
        hoxStatus created = hoxContext_Create(0, context);
        if (first != hoxStatus_Ok || second != hoxStatus_InvalidArgument || stale != hoxStatus_InvalidArgument ||
            created != hoxStatus_Ok || *context == nullptr) {
            return failed(describef("Destroy, Destroy again, Initialise of the old pointer, Create returned "
                                    "%d, %d, %d, %d",
                                    int(first), int(second), int(stale), int(created)));
        }
    }
    return CaseOutcome{};
}

// The first value of a report that hoxLibrary_ValueName has no name for,
// described, or empty when every value is named. The tilings are the key's
// fields, which for a refused target may hold a value that is no layout.
static std::string unnamedReportValue(const hoxTargetReport &r) {
    const struct {
        hoxValueKind kind;
        uint32_t value;
        const char *field;
    } fields[] = {
        {hoxName_Path, r.path, "path"},
        {hoxName_Tier, r.tier, "tier"},
        {hoxName_Refusal, r.refusal, "refusal"},
        {hoxName_RoutineMiss, r.routineMiss, "routineMiss"},
        {hoxName_Tiling, r.sourceTiling, "sourceTiling"},
        {hoxName_Tiling, r.targetTiling, "targetTiling"},
    };
    for (const auto &f : fields)
        if (hoxLibrary_ValueName(f.kind, f.value) == nullptr &&
            (f.kind != hoxName_Tiling || r.path != hoxPath_Untouched))
            return describef("%s %u has no name", f.field, unsigned(f.value));
    return std::string();
}

CaseOutcome checkExplanations(const HostileCase &c, hoxContext *context) {
    // Faults of executable memory come at random during the transfer, which
    // no dry run before it can foresee; the other entry bypasses the driver,
    // and a null request is no transfer at all.
    if (c.memoryFaults || c.entry != Entry::RawTransfer || c.nullEntry == NullEntry::Request)
        return runCase(c, context, nullptr);
    TargetContents &contents = reusedContents(0);
    std::vector<hoxTargetReport> reports;
    CaseOutcome outcome = runCase(c, context, &contents, &reports);
    if (!outcome.ok) return outcome;
    uint32_t byRoutine = 0, unscaled = 0, general = 0, untouched = 0;
    for (uint32_t i = 0; i < reports.size(); ++i) {
        const hoxTargetReport &r = reports[i];
        const std::string unnamed = unnamedReportValue(r);
        if (!unnamed.empty()) return failed(describef("target %u: %s", unsigned(i), unnamed.c_str()));
        switch (r.path) {
        case hoxPath_Routine:
        case hoxPath_RoutineAndPortable: ++byRoutine; break;  // counted with the routine's target
        case hoxPath_PortableUnscaled: ++unscaled; break;
        case hoxPath_PortableGeneral: ++general; break;
        case hoxPath_Untouched: {
            ++untouched;
            if (r.refusal == hoxRefusal_None)
                return failed(describef("target %u: reported untouched without a reason", unsigned(i)));
            // Memory shared with the source or another target may be
            // written for them.
            if (!sharesMemory(c, i) && contents.after[i] != contents.before[i])
                return failed(describef("target %u: reported untouched (reason %u) but written", unsigned(i),
                                        unsigned(r.refusal)));
            break;
        }
        default: return failed(describef("target %u: reported path %u", unsigned(i), unsigned(r.path)));
        }
        if (r.path != hoxPath_Untouched && r.refusal != hoxRefusal_None)
            return failed(describef("target %u: served with refusal %u", unsigned(i), unsigned(r.refusal)));
    }
    if (byRoutine != outcome.servedByRoutine || unscaled != outcome.servedUnscaled ||
        general != outcome.servedGeneral || untouched != outcome.untouched)
        return failed(describef("reports say %u by routine, %u by the unscaled path, %u by the general path, %u "
                                "untouched; the transfer served %u, %u, %u and left %u",
                                unsigned(byRoutine), unsigned(unscaled), unsigned(general), unsigned(untouched),
                                unsigned(outcome.servedByRoutine), unsigned(outcome.servedUnscaled),
                                unsigned(outcome.servedGeneral), unsigned(outcome.untouched)));
    outcome.explained = uint32_t(reports.size());
    return outcome;
}

namespace {

HostileSurfaceShape surface(uint32_t format, uint32_t tiling, uint32_t pitch, uint32_t height) {
    HostileSurfaceShape s;
    s.format = format;
    s.tiling = tiling;
    s.pitch = pitch;
    s.height = height;
    return s;
}

// One friendly request with the same target twice: once as the driver routes
// it, once flagged portable-only.
HostileCase pairedCase(HostileSurfaceShape source, uint32_t width, uint32_t height, HostileSurfaceShape target,
                       TargetRect rect, float scale, uint32_t flags) {
    HostileCase c;
    c.source = source;
    c.srcWidth = width;
    c.srcHeight = height;
    c.sourceSeed = 0x2545F491u ^ source.format ^ target.format << 8;
    c.targetCount = 2;
    for (uint32_t i = 0; i < 2; ++i) {
        c.targets[i].surface = target;
        c.targets[i].rect = rect;
        c.targets[i].scaleX = c.targets[i].scaleY = scale;
        c.targets[i].flags = flags | (i == 1 ? uint32_t(hoxTargetFlag_PortableOnly) : 0u);
    }
    return c;
}

std::vector<HostileCase> referenceCases() {
    using S = HostileSurfaceShape;
    std::vector<HostileCase> cases;
    S argbLinear = surface(hoxFormat_A8R8G8B8, hoxTiling_Linear, 256, 64);
    cases.push_back(pairedCase(argbLinear, 64, 64, surface(hoxFormat_A8R8G8B8, hoxTiling_Tiled4K, 256, 64),
                               TargetRect{0, 0, 64, 64}, 1.0f, 0));
    cases.push_back(pairedCase(argbLinear, 64, 32, surface(hoxFormat_R5G6B5, hoxTiling_Linear, 128, 32),
                               TargetRect{0, 0, 64, 32}, 1.0f, 0));
    cases.push_back(pairedCase(surface(hoxFormat_L8, hoxTiling_Linear, 128, 32), 128, 32,
                               surface(hoxFormat_A4R4G4B4, hoxTiling_Tiled4K, 256, 32), TargetRect{0, 0, 128, 32},
                               1.0f, 0));
    cases.push_back(pairedCase(surface(hoxFormat_A8R8G8B8, hoxTiling_Tiled2K, 256, 32), 64, 32,
                               surface(hoxFormat_R5G6B5, hoxTiling_Tiled2K, 128, 32), TargetRect{0, 0, 64, 32},
                               1.0f, 0));
    cases.push_back(pairedCase(surface(hoxFormat_R5G6B5, hoxTiling_Linear, 32, 16), 16, 16,
                               surface(hoxFormat_A8R8G8B8, hoxTiling_Linear, 128, 32), TargetRect{0, 0, 32, 32},
                               1.0f, hoxTargetFlag_Scaled));
    return cases;
}

}  // namespace

CaseOutcome crossCheckPaths(const HostileCase &c, hoxContext *context) {
    CaseOutcome result;
    if (c.entry != Entry::RawTransfer || c.nullEntry != NullEntry::None) return result;
    for (uint32_t i = 0; i < c.targetCount && i < kMaxHostileTargets; ++i) {
        const HostileTargetShape &t = c.targets[i];
        if ((t.flags & hoxTargetFlag_PortableOnly) != 0) continue;
        if (uint32_t(t.rect.width) != c.srcWidth || uint32_t(t.rect.height) != c.srcHeight) continue;
        // Origins and factors are compared as they are: every request has
        // one result, whichever path serves it.
        HostileCase single = c;
        single.targetCount = 1;
        single.targets[0] = t;
        // Alone, the target keeps the source's memory if it shared it.
        single.targets[0].memory = memoryOwner(c, i) == kSourceMemory ? kSourceMemory : kOwnMemory;
        TargetContents &routed = reusedContents(0), &portable = reusedContents(1);
        CaseOutcome outcome = runCase(single, context, &routed);
        if (!outcome.ok) return failed(describef("target %u alone: %s", unsigned(i), outcome.failure.c_str()));
        if (outcome.servedByRoutine == 0) continue;
        single.targets[0].flags |= hoxTargetFlag_PortableOnly;
        outcome = runCase(single, context, &portable);
        if (!outcome.ok) {
            return failed(describef("target %u alone, portable-only: %s", unsigned(i), outcome.failure.c_str()));
        }
        const MemorySnapshot &a = routed.after[0], &b = portable.after[0];
        if (b == portable.before[0]) continue;  // the portable path refuses the pair
        ++result.crossChecked;
        if (a != b) {
            const size_t at = firstDifferingByte(a, b);
            return failed(describef("target %u (format 0x%X tiling %u pitch %u height %u, source format 0x%X "
                                    "tiling %u pitch %u, %ux%u): the generated routine and the portable path "
                                    "differ first at byte %u (0x%02X against 0x%02X)",
                                    unsigned(i), unsigned(t.surface.format), unsigned(t.surface.tiling),
                                    unsigned(t.surface.pitch), unsigned(t.surface.height), unsigned(c.source.format),
                                    unsigned(c.source.tiling), unsigned(c.source.pitch), unsigned(c.srcWidth),
                                    unsigned(c.srcHeight), unsigned(at), unsigned(a.at(at)), unsigned(b.at(at))));
        }
    }
    return result;
}

CaseOutcome checkReferenceTransfers(hoxContext *context) {
    static std::vector<HostileCase> cases = referenceCases();
    static std::vector<MemorySnapshot> firstOutputs;
    for (size_t k = 0; k < cases.size(); ++k) {
        TargetContents &written = reusedContents(0);
        CaseOutcome outcome = runCase(cases[k], context, &written);
        const TargetCopies &contents = written.after;
        if (!outcome.ok) return failed(describef("reference request %u: %s", unsigned(k), outcome.failure.c_str()));
        if (contents[0] != contents[1]) {
            const size_t at = firstDifferingByte(contents[0], contents[1]);
            return failed(describef("reference request %u: the routed target and the portable-only target differ "
                                 "first at byte %u (0x%02X against 0x%02X)",
                                 unsigned(k), unsigned(at), unsigned(contents[0].at(at)), unsigned(contents[1].at(at))));
        }
        if (firstOutputs.size() <= k) {
            firstOutputs.push_back(contents[0]);
        } else if (firstOutputs[k] != contents[0]) {
            return failed(describef("reference request %u: the bytes differ from the first transfer of the "
                                 "same request in this process",
                                 unsigned(k)));
        }
    }
    return CaseOutcome{};
}

}  // namespace hoxtest
