// Runs conversion fragments natively: one step is stitched as
// [prologue] + load + conversion + [epilogue] + store + ret in executable
// memory and called once per 8 pixels, with source and target buffers placed
// against guard pages.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "codegen/fragment_table.h"
#include "fragments/conversion_fragments.h"
#include "support/pixel_model.h"
#include "platform/executable_memory.h"
#include "platform/routine_call.h"
#include "support/guarded_buffer.h"
#include "support/pixel_bytes.h"

namespace hoxtest {

inline void appendSlot(std::vector<uint8_t> &code, hox::FragmentSlot slot) {
    code.insert(code.end(), slot.code, slot.code + slot.length);
}

// movq mmK, [address] (0F 6F modrm(00 K 101) disp32)
inline void appendMovqFromAddress(std::vector<uint8_t> &code, uint32_t mm, const void *address) {
    const uint32_t a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    code.insert(code.end(), {0x0F, 0x6F, static_cast<uint8_t>(mm << 3 | 5), static_cast<uint8_t>(a),
                             static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                             static_cast<uint8_t>(a >> 24)});
}

struct StepRoutine {
    StepRoutine(uint32_t source, uint32_t target, const std::vector<uint8_t> &prologue = {},
                const std::vector<uint8_t> &epilogue = {})
        : loadQwords(hox::stepQwords(source)), storeQwords(hox::stepQwords(target)) {
        std::vector<uint8_t> bytes = prologue;
        appendSlot(bytes, hox::fragmentSlot(hox::loadFragmentSlot(loadQwords)));
        appendSlot(bytes, hox::fragmentSlot(hox::conversionFragmentSlot(source, target)));
        bytes.insert(bytes.end(), epilogue.begin(), epilogue.end());
        appendSlot(bytes, hox::fragmentSlot(hox::storeFragmentSlot(storeQwords)));
        bytes.push_back(0xC3);
        code = hox::publishExecutableCode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    ~StepRoutine() { hox::releaseExecutableCode(code); }
    StepRoutine(const StepRoutine &) = delete;
    StepRoutine &operator=(const StepRoutine &) = delete;

    void runStep(const uint8_t *source, uint8_t *target) const {
        hox::callTransferRoutine(code, source, target, 0);
    }

    uint32_t loadQwords, storeQwords;
    const void *code = nullptr;
};

// Converts `pixels` (padded with zeros to a multiple of 8) from `source` to
// `target` through the pair's stitched fragment; returns the target pixels.
inline std::vector<uint32_t> convertWithFragment(uint32_t source, uint32_t target,
                                                 const std::vector<uint32_t> &pixels) {
    const uint32_t steps = static_cast<uint32_t>((pixels.size() + 7) / 8);
    const uint32_t sourceSize = bytesPerPixel(source), targetSize = bytesPerPixel(target);
    GuardedBuffer in(steps * 8 * sourceSize);
    GuardedBuffer out(steps * 8 * targetSize);
    in.fill(0);
    out.fill(0xCD);
    for (size_t i = 0; i < pixels.size(); ++i) {
        writePixel(in.data() + i * sourceSize, sourceSize, pixels[i]);
    }
    StepRoutine routine(source, target);
    std::vector<uint32_t> result;
    if (routine.code == nullptr) return result;
    for (uint32_t step = 0; step < steps; ++step) {
        routine.runStep(in.data() + step * 8 * sourceSize, out.data() + step * 8 * targetSize);
    }
    hox::clearMmxState();
    for (size_t i = 0; i < pixels.size(); ++i) {
        result.push_back(readPixel(out.data() + i * targetSize, targetSize));
    }
    return result;
}

// Every value of an 8- or 16-bit source; chosen and random values of a 24- or
// 32-bit source.
std::vector<uint32_t> sourceValues(uint32_t source);

// The format pairs whose conversion slot holds a fragment.
struct FormatPair {
    uint32_t source, target;
};
inline void PrintTo(const FormatPair &pair, std::ostream *out) {
    *out << formatName(pair.source) << " -> " << formatName(pair.target);
}
std::vector<FormatPair> fragmentPairs();

}  // namespace hoxtest
