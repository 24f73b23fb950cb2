// Threads transferring at once with the one context, through one shared
// routine cache: more keys than the cache holds, so that it evicts while
// other threads run routines; LINEAR and tiled targets; every code tier.
// Every target is compared with the bytes the same transfer wrote when it
// ran alone, and every surface lies against guard pages.
//
// HOX_STRESS_SECONDS sets how long each configuration runs (default 1; the
// soak run sets more).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hardening/keyed_transfers.h"
#include "hox.h"
#include "platform/executable_memory.h"
#include "support/code_tier.h"
#include "support/guarded_buffer.h"
#include "support/transfer_request.h"
#include "transfer/routine_cache.h"
#include "transfer/transfer_counters.h"

namespace {

using hoxtest::KeyedTransfer;

constexpr uint32_t kWidth = 128;  // whole tiles of every layout
constexpr uint32_t kHeight = 64;
constexpr uint32_t kKeys = 160;   // well over the cache's 64 entries
constexpr uint8_t kUnwritten = 0xD5;

uint32_t pitchOf(uint32_t format) { return kWidth * ((format >> 8) & 0xFF) / 8; }
size_t surfaceBytes(uint32_t format) { return size_t(pitchOf(format)) * kHeight; }

double secondsPerConfiguration() {
    const char *text = std::getenv("HOX_STRESS_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 1.0;
    return seconds > 0 ? seconds : 1.0;
}

void fillSource(uint8_t *bytes, size_t size, uint32_t seed) {
    uint32_t state = seed | 1;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = uint8_t(state >> 7);
    }
}

// Where a target surface lies in its guarded buffer: against the guard page
// after it, against the one before it, or 8 bytes short of the end (so that
// its base is not a multiple of 16 and wide tiers use the ordinary store
// form where the aligned placements stream), the 8 bytes after it checked.
enum class Placement { EndOnGuard, StartOnGuard, Unaligned };

struct PlacedTarget {
    hoxtest::GuardedBuffer buffer;
    uint8_t *surface;
    size_t size;
    PlacedTarget(size_t bytes, Placement p)
        : buffer(bytes + (p == Placement::Unaligned ? 8 : 0), p != Placement::StartOnGuard),
          surface(buffer.data()), size(bytes) {
        buffer.fill(kUnwritten);
    }
    bool slackUntouched() const {
        for (size_t i = size; i < buffer.size(); ++i)
            if (surface[i] != kUnwritten) return false;
        return true;
    }
};

struct Outcome {
    std::vector<uint8_t> bytes;
    hoxTargetReport report;
};

// One transfer of key `k` (source filled from its index), as any thread runs it.
Outcome runOnce(const KeyedTransfer &k, uint32_t index, Placement placement, bool explain, bool *slackOk) {
    hoxtest::GuardedBuffer source(surfaceBytes(k.sourceFormat));
    fillSource(source.data(), source.size(), index * 2654435761u);
    PlacedTarget target(surfaceBytes(k.targetFormat), placement);
    hoxtest::TransferRequest request(
        hoxtest::surfaceDesc(k.sourceFormat, hoxTiling_Linear, source.data(), pitchOf(k.sourceFormat), kHeight), 0,
        0, kWidth, kHeight);
    request.addTarget(hoxtest::surfaceDesc(k.targetFormat, k.targetTiling, target.surface, pitchOf(k.targetFormat),
                                           kHeight),
                      hoxtest::targetRect(0, 0, kWidth, kHeight));
    static hoxContext context;  // shared by every thread, as hosts share theirs
    Outcome out{};
    if (explain) {
        out.report.size = sizeof out.report;
        hoxSurface_ExplainTarget(&context, request.get(), 0, &out.report);
    }
    hoxSurface_RawTransfer(&context, request.get());
    out.bytes.assign(target.surface, target.surface + target.size);
    if (slackOk != nullptr) *slackOk = target.slackUntouched();
    return out;
}

// A transfer a thread repeats on the same surfaces: its remembered plan, and
// the routine call it keeps, serve it again and again while other threads
// make the cache evict that routine.
class RepeatedTransfer {
public:
    RepeatedTransfer(const KeyedTransfer &k, uint32_t index)
        : source_(surfaceBytes(k.sourceFormat)), target_(surfaceBytes(k.targetFormat), Placement::EndOnGuard),
          request_(hoxtest::surfaceDesc(k.sourceFormat, hoxTiling_Linear, source_.data(), pitchOf(k.sourceFormat),
                                        kHeight),
                   0, 0, kWidth, kHeight) {
        fillSource(source_.data(), source_.size(), index * 2654435761u);
        request_.addTarget(hoxtest::surfaceDesc(k.targetFormat, k.targetTiling, target_.surface,
                                                pitchOf(k.targetFormat), kHeight),
                           hoxtest::targetRect(0, 0, kWidth, kHeight));
    }
    // Whether the transfer wrote `expected` again, and nothing past it.
    bool runMatches(const std::vector<uint8_t> &expected) {
        target_.buffer.fill(kUnwritten);
        static hoxContext context;
        hoxSurface_RawTransfer(&context, request_.get());
        return std::memcmp(target_.surface, expected.data(), target_.size) == 0 && target_.slackUntouched();
    }

private:
    hoxtest::GuardedBuffer source_;
    PlacedTarget target_;
    hoxtest::TransferRequest request_;
};

struct Configuration {
    hoxCodeTier tier;
    uint32_t threads;
};

std::string nameOf(const testing::TestParamInfo<Configuration> &info) {
    return std::string(hoxtest::tierName(info.param.tier)) + "_" + std::to_string(info.param.threads) + "Threads";
}

class ConcurrentTransfers : public testing::TestWithParam<Configuration> {};

TEST_P(ConcurrentTransfers, EveryThreadWritesTheBytesOfTheTransferAlone) {
    hoxtest::ScopedCodeTier tier(GetParam().tier);
    if (tier.active != GetParam().tier) GTEST_SKIP() << "this processor has no such tier";
    // Wide tiers stream every target that can: aligned placements then take
    // the streaming form, unaligned ones the ordinary form, both cached.
    hoxtest::ScopedStreamingThreshold streamAll(0);
    hoxtest::ScopedTiledStreamingThreshold streamAllTiled(0);

    std::vector<KeyedTransfer> keys = hoxtest::keyedTransfers();
    ASSERT_GE(keys.size(), kKeys);
    keys.resize(kKeys);
    std::vector<Outcome> alone(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) alone[i] = runOnce(keys[i], i, Placement::EndOnGuard, true, nullptr);
    hox::clearRoutineCache();

    const uint32_t threads = GetParam().threads;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(secondsPerConfiguration());
    const hox::TransferCounters before = hox::transferCounters();
    std::atomic<uint32_t> transfers{0}, wrongBytes{0}, wrongReports{0}, touchedSlack{0}, wrongRepeats{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (uint32_t t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            uint32_t state = 0x9E3779B9u * (t + 1);
            uint32_t n = 0;
            // A few keys of the thread's own, as many as it remembers plans
            // for, repeated between the others.
            constexpr uint32_t kRepeated = 4;
            std::vector<std::unique_ptr<RepeatedTransfer>> repeated;
            std::vector<uint32_t> repeatedKey;
            for (uint32_t r = 0; r < kRepeated; ++r) {
                repeatedKey.push_back((t * kRepeated + r) * 7 % kKeys);
                repeated.emplace_back(new RepeatedTransfer(keys[repeatedKey[r]], repeatedKey[r]));
            }
            do {
                for (int burst = 0; burst < 16; ++burst, ++n) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    if (state % 2 == 0) {
                        const uint32_t r = (state >> 8) % kRepeated;
                        if (!repeated[r]->runMatches(alone[repeatedKey[r]].bytes)) wrongRepeats.fetch_add(1);
                        transfers.fetch_add(1);
                        continue;
                    }
                    const uint32_t i = state % kKeys;
                    const Placement placement = static_cast<Placement>((state >> 16) % 3);
                    const bool explain = n % 8 == 0;
                    bool slackOk = true;
                    Outcome got = runOnce(keys[i], i, placement, explain, &slackOk);
                    if (got.bytes != alone[i].bytes) wrongBytes.fetch_add(1);
                    if (explain && (got.report.path != alone[i].report.path ||
                                    got.report.tier != alone[i].report.tier))
                        wrongReports.fetch_add(1);
                    if (!slackOk) touchedSlack.fetch_add(1);
                    if (n % 32 == 0) {
                        hoxLibraryInfo info{};
                        info.size = sizeof info;
                        hoxLibrary_GetInfo(&info);
                    }
                    transfers.fetch_add(1);
                }
            } while (std::chrono::steady_clock::now() < deadline);
        });
    }
    go.store(true);
    for (std::thread &t : pool) t.join();

    RecordProperty("transfers", int(transfers.load()));
    EXPECT_EQ(wrongBytes.load(), 0u) << "of " << transfers.load() << " transfers";
    EXPECT_EQ(wrongReports.load(), 0u) << "dry runs that differed from the run alone";
    EXPECT_EQ(touchedSlack.load(), 0u) << "transfers that wrote past their target";
    EXPECT_EQ(wrongRepeats.load(), 0u) << "repeated transfers that wrote other bytes or past their target";
    // Every thread's counts add up: one target seen per transfer.
    const hox::TransferCounters after = hox::transferCounters();
    EXPECT_EQ(after.targetsSeen - before.targetsSeen, transfers.load());
    if (GetParam().tier != hoxTier_Portable) {
        EXPECT_GT(after.routinesGenerated - before.routinesGenerated, hox::kRoutineCacheEntries)
            << "the cache should have evicted while threads ran";
        EXPECT_GT(after.cacheHits - before.cacheHits, 0u);
    }
    // Every live routine is cached or waits for its release; the next
    // generation with no other thread inside releases the waiting ones.
    EXPECT_EQ(hox::liveExecutableBlocks(), hox::cachedRoutineCount() + hox::deferredRoutineCount());
    std::vector<KeyedTransfer> rest = hoxtest::keyedTransfers();
    runOnce(rest[kKeys], kKeys, Placement::EndOnGuard, false, nullptr);
    if (GetParam().tier != hoxTier_Portable) {
        EXPECT_EQ(hox::deferredRoutineCount(), 0u);
    }
    EXPECT_EQ(hox::liveExecutableBlocks(), hox::cachedRoutineCount());
    hox::clearRoutineCache();
}

std::vector<Configuration> configurations() {
    std::vector<Configuration> list;
    for (hoxCodeTier tier : {hoxTier_Portable, hoxTier_MMX, hoxTier_SSE2, hoxTier_AVX2})
        for (uint32_t threads : {2u, 4u, 8u}) list.push_back(Configuration{tier, threads});
    return list;
}

INSTANTIATE_TEST_SUITE_P(Tiers, ConcurrentTransfers, testing::ValuesIn(configurations()), nameOf);

}  // namespace
