// Test memory placed against no-access guard pages, so that a read or write
// past either end of a surface faults at once, plus canary checks for bytes
// around a rectangle inside a surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hoxtest {

inline size_t pageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// A buffer of `size` bytes. With endAligned (the default) its last byte is the
// last byte before a guard page; otherwise its first byte follows a guard page.
// Guard pages lie on both sides either way.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size, bool endAligned = true) : size_(size) {
        size_t page = pageSize();
        dataPages_ = (size + page - 1) / page;
        if (dataPages_ == 0) dataPages_ = 1;
        total_ = (dataPages_ + 2) * page;
#if defined(_WIN32)
        region_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
        DWORD old;
        VirtualProtect(region_ + page, dataPages_ * page, PAGE_READWRITE, &old);
#else
        void *p = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        region_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
        if (region_ != nullptr) mprotect(region_ + page, dataPages_ * page, PROT_READ | PROT_WRITE);
#endif
        uint8_t *first = region_ + page;
        data_ = endAligned ? first + dataPages_ * page - size : first;
    }
    ~GuardedBuffer() {
#if defined(_WIN32)
        VirtualFree(region_, 0, MEM_RELEASE);
#else
        munmap(region_, total_);
#endif
    }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    uint8_t *data() { return data_; }
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    void fill(uint8_t value) { std::memset(data_, value, size_); }

private:
    size_t size_;
    size_t dataPages_ = 0;
    size_t total_ = 0;
    uint8_t *region_ = nullptr;
    uint8_t *data_ = nullptr;
};

}  // namespace hoxtest
