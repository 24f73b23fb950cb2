// Which wide stages serve a format pair: the wide tiers' counterpart of
// conversion_fragments.h, which says the same for the MMX stages.
#pragma once

#include <cstdint>

#include "format/pixel_format.h"
#include "fragments/wide_stages.h"
#include "hox.h"

namespace hox {

// The wide expansion of a source format index, if it has one.
constexpr bool wideExpansionOf(uint32_t index, WideExpansion *e) {
    switch (index) {
    case formatIndex(hoxFormat_A8R8G8B8): *e = WideExpansion::None; return true;
    case formatIndex(hoxFormat_L8):
    case formatIndex(hoxFormat_L8_B): *e = WideExpansion::L8; return true;
    case formatIndex(hoxFormat_A8): *e = WideExpansion::A8; return true;
    case formatIndex(hoxFormat_R5G6B5): *e = WideExpansion::R5G6B5; return true;
    case formatIndex(hoxFormat_A1R5G5B5): *e = WideExpansion::A1R5G5B5; return true;
    case formatIndex(hoxFormat_A4R4G4B4): *e = WideExpansion::A4R4G4B4; return true;
    case formatIndex(hoxFormat_B8G8R8): *e = WideExpansion::B8G8R8; return true;
    case formatIndex(hoxFormat_A8B8G8R8): *e = WideExpansion::A8B8G8R8; return true;
    case formatIndex(hoxFormat_X8B8G8R8): *e = WideExpansion::X8B8G8R8; return true;
    case formatIndex(hoxFormat_R8G8B8A8): *e = WideExpansion::R8G8B8A8; return true;
    default: return false;
    }
}

// The wide reduction into a target format index, if it has one.
constexpr bool wideReductionOf(uint32_t index, WideReduction *r) {
    switch (index) {
    case formatIndex(hoxFormat_A8R8G8B8): *r = WideReduction::None; return true;
    case formatIndex(hoxFormat_L8):
    case formatIndex(hoxFormat_L8_B): *r = WideReduction::L8; return true;
    case formatIndex(hoxFormat_L4A4): *r = WideReduction::L4A4; return true;
    case formatIndex(hoxFormat_A8): *r = WideReduction::A8; return true;
    case formatIndex(hoxFormat_R5G6B5): *r = WideReduction::R5G6B5; return true;
    case formatIndex(hoxFormat_A1R5G5B5): *r = WideReduction::A1R5G5B5; return true;
    case formatIndex(hoxFormat_A4R4G4B4): *r = WideReduction::A4R4G4B4; return true;
    case formatIndex(hoxFormat_B8G8R8): *r = WideReduction::B8G8R8; return true;
    case formatIndex(hoxFormat_A8B8G8R8): *r = WideReduction::A8B8G8R8; return true;
    case formatIndex(hoxFormat_X8B8G8R8): *r = WideReduction::X8B8G8R8; return true;
    default: return false;
    }
}

// Pairs whose MMX fragment is a direct one that computes something other
// than the composite of the two stages: a wide composite would not match it.
constexpr bool wideCompositeDiffersFromFragment(uint32_t sourceIndex, uint32_t targetIndex) {
    const uint32_t l8 = formatIndex(hoxFormat_L8), l8b = formatIndex(hoxFormat_L8_B),
                   a8 = formatIndex(hoxFormat_A8), l4a4 = formatIndex(hoxFormat_L4A4);
    return targetIndex == l4a4 && (sourceIndex == l8 || sourceIndex == l8b || sourceIndex == a8);
}

}  // namespace hox
