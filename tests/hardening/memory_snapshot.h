// Copies of memory for comparing what runs wrote: page by page, a page of
// one value kept as that value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace hoxtest {

// Copies between buffers that do not overlap. memcpy, not std::copy or
// vector::assign: those become memmove, which the address sanitizer serves
// with its own byte-at-a-time loop (the 32-bit sanitizer build spent a third
// of its corpus tests in it); its memcpy checks the same ranges and then
// copies as fast as the C library.
inline void copyBytes(uint8_t *to, const uint8_t *from, size_t size) {
    if (size != 0) std::memcpy(to, from, size);
}

// A copy of one target's memory, page by page: a page whose bytes are all
// one value is kept as that value, any other page as its bytes. Most pages
// are of one value: the fill of targets before the transfer, those of
// targets refused or left alone after it, and the mapped, never filled
// memory of long rows (up to kMaxLazyTargetBytes, zero but where the
// transfer wrote); copying them whole before and after every run cost more
// than the runs. Each page is kept one way only, so two copies of the same
// size hold the same bytes exactly when their records are equal.
class MemorySnapshot {
public:
    MemorySnapshot() = default;
    MemorySnapshot(MemorySnapshot &&) = default;
    MemorySnapshot &operator=(MemorySnapshot &&) = default;
    MemorySnapshot(const MemorySnapshot &other) : size_(other.size_), pages_(other.pages_) {
        keep(other.storage_.get(), other.kept_);
    }

    void take(const uint8_t *bytes, size_t size) {
        size_ = size;
        kept_ = 0;
        pages_.clear();
        for (size_t from = 0; from < size; from += kPage) {
            const size_t run = size - from < kPage ? size - from : kPage;
            // All one value when each byte equals the next.
            if (std::memcmp(bytes + from, bytes + from + 1, run - 1) == 0) {
                pages_.push_back(bytes[from]);
                continue;
            }
            pages_.push_back(kKeptBytes);
            keep(bytes + from, run);
        }
    }
    size_t size() const { return size_; }
    uint8_t at(size_t offset) const {
        const size_t page = offset / kPage;
        if (pages_[page] != kKeptBytes) return uint8_t(pages_[page]);
        const size_t keptBefore = size_t(std::count(pages_.begin(), pages_.begin() + page, kKeptBytes));
        return storage_[keptBefore * kPage + offset % kPage];
    }
    bool operator==(const MemorySnapshot &other) const {
        return size_ == other.size_ && kept_ == other.kept_ && pages_ == other.pages_ &&
               (kept_ == 0 || std::memcmp(storage_.get(), other.storage_.get(), kept_) == 0);
    }
    bool operator!=(const MemorySnapshot &other) const { return !(*this == other); }
    // The first offset below both sizes at which the copies differ, or the
    // smaller size.
    size_t firstDifferenceFrom(const MemorySnapshot &other) const {
        const size_t size = std::min(size_, other.size_);
        size_t keptHere = 0, keptThere = 0;
        for (size_t page = 0; page * kPage < size; ++page) {
            const uint8_t *here = pages_[page] == kKeptBytes ? storage_.get() + kPage * keptHere++ : nullptr;
            const uint8_t *there =
                other.pages_[page] == kKeptBytes ? other.storage_.get() + kPage * keptThere++ : nullptr;
            const size_t run = std::min(kPage, size - page * kPage);
            for (size_t i = 0; i < run; ++i) {
                const uint8_t a = here != nullptr ? here[i] : uint8_t(pages_[page]);
                const uint8_t b = there != nullptr ? there[i] : uint8_t(other.pages_[page]);
                if (a != b) return page * kPage + i;
            }
        }
        return size;
    }

private:
    static constexpr size_t kPage = 4096;
    static constexpr uint16_t kKeptBytes = 0x100;  // a page kept as its bytes; below, a page of that value
    // Appends to the kept bytes; the buffer only grows, and is not cleared
    // first (a vector's resize would zero what the copy then overwrites).
    void keep(const uint8_t *bytes, size_t size) {
        if (kept_ + size > capacity_) {
            const size_t capacity = std::max(kept_ + size, 2 * capacity_);
            std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
            copyBytes(grown.get(), storage_.get(), kept_);
            storage_.swap(grown);
            capacity_ = capacity;
        }
        copyBytes(storage_.get() + kept_, bytes, size);
        kept_ += size;
    }

    size_t size_ = 0;
    std::unique_ptr<uint8_t[]> storage_;  // the bytes of the pages kept so, one after another
    size_t capacity_ = 0, kept_ = 0;
    std::vector<uint16_t> pages_;  // per page: its one value, or kKeptBytes
};

}  // namespace hoxtest
