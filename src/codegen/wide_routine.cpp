#include "codegen/wide_routine.h"

#include "codegen/fragment_table.h"
#include "codegen/routine_generator.h"
#include "format/pixel_format.h"
#include "format/rect_extent.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"
#include "platform/executable_memory.h"

namespace hox {
namespace {

constexpr uint32_t kLanePixels = 16;  // pixels of one 16-byte lane step

bool isWholeBytePixel(uint32_t format) {
    uint32_t bits = bitsPerPixel(format);
    return (format & 0x30000) == 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// Pairs whose MMX fragment is not the composite of the two stages: a wide
// composite would compute something else.
bool hasDirectFragment(uint32_t sourceIndex, uint32_t targetIndex) {
    const uint32_t l8 = formatIndex(hoxFormat_L8), l8b = formatIndex(hoxFormat_L8_B),
                   a8 = formatIndex(hoxFormat_A8), l4a4 = formatIndex(hoxFormat_L4A4);
    return targetIndex == l4a4 && (sourceIndex == l8 || sourceIndex == l8b || sourceIndex == a8);
}

// ---- Writing ------------------------------------------------------------------

// The routine's bytes: glue through the encoder's glue forms, steps as wide
// instruction lists, into a CodeHolder.
struct WideWriter {
    CodeHolder code;

    void glue(const Instruction &instruction) { code.emit(instruction); }
    void list(const VectorInstructionList &l, VectorEncoding encoding) {
        const uint32_t length = l.byteLength(encoding);
        if (l.overflowed() || !code.hasRoomFor(length)) {
            code.overflowed = true;
            return;
        }
        code.size += l.encode(encoding, wideConstantPoolAddress(), code.bytes + code.size);
    }
    // jnz back to `target`, a position already written.
    void jnzBackTo(uint32_t target) {
        glue(jnz(static_cast<int32_t>(target - (code.size + 6))));
    }
};

// ---- Steps ----------------------------------------------------------------------

using vector::load;
using vector::loadHighLane;
using vector::loadLowLane;
using vector::store;
using vector::storeHighLane;
using vector::storeLowLane;

constexpr Xmm kRegisters[8] = {xmm0, xmm1, xmm2, xmm3, xmm4, xmm5, xmm6, xmm7};

uint32_t registerBytes(hoxCodeTier tier) { return wideVectorBytes(tier); }

// A whole register to [edi + disp]: ordinary, or non-temporal.
VectorInstruction storeWhole(uint8_t disp, Xmm src, bool streaming) {
    return streaming ? vector::storeNonTemporal(disp, src) : store(disp, src);
}

// A same-format step: one tile's bytes (96 or 128) through up to 8 registers.
VectorInstructionList copyStep(uint32_t stepBytes, uint32_t regBytes, bool streaming) {
    VectorInstructionList l;
    uint32_t regs = stepBytes / regBytes;
    for (uint32_t k = 0; k < regs; ++k) l << load(kRegisters[k], static_cast<uint8_t>(k * regBytes));
    for (uint32_t k = 0; k < regs; ++k)
        l << storeWhole(static_cast<uint8_t>(k * regBytes), kRegisters[k], streaming);
    return l;
}

// Loads `regs` 16-byte registers of source. Under AVX2 with lanes, lane 0 of
// register k takes the first half step's bytes 16k.., lane 1 the second
// half's, so each lane runs the stages on its own 16 pixels.
VectorInstructionList loadStep(uint32_t regs, hoxCodeTier tier, bool wholeRegisters,
                               uint32_t offset = 0) {
    VectorInstructionList l;
    for (uint32_t k = 0; k < regs; ++k) {
        if (tier != hoxTier_AVX2) {
            l << load(kRegisters[k], static_cast<uint8_t>(offset + 16 * k));
        } else if (wholeRegisters) {
            l << load(kRegisters[k], static_cast<uint8_t>(32 * k));
        } else {
            l << loadLowLane(kRegisters[k], static_cast<uint8_t>(16 * k))
              << loadHighLane(kRegisters[k], static_cast<uint8_t>(16 * (regs + k)));
        }
    }
    return l;
}

// How an AVX2 step moves its pixels between memory and the lanes.
enum class LaneUse {
    Split,         // lane 0 the first half step, lane 1 the second (every pair)
    Whole,         // whole registers in order: stages that keep each dword alone
    WholeRepacked, // whole registers; 16-bit sources loaded with their qwords
                   // permuted, packed results put back in order before the store
};

bool expansionTakesWholeRegisters(WideExpansion e) {
    return expansionKeepsDwords(e) || e == WideExpansion::R5G6B5 ||
           e == WideExpansion::A1R5G5B5 || e == WideExpansion::A4R4G4B4;
}

bool packsTwoToOne(WideReduction r) {
    return r == WideReduction::R5G6B5 || r == WideReduction::A1R5G5B5 ||
           r == WideReduction::A4R4G4B4;
}
bool packsFourToOne(WideReduction r) {
    return r == WideReduction::L8 || r == WideReduction::L4A4 || r == WideReduction::A8;
}

LaneUse laneUse(const WidePlan &plan) {
    if (plan.tier != hoxTier_AVX2) return LaneUse::Split;
    if (expansionKeepsDwords(plan.expansion) && reductionKeepsDwords(plan.reduction))
        return LaneUse::Whole;
    if (expansionTakesWholeRegisters(plan.expansion) &&
        (reductionKeepsDwords(plan.reduction) || packsTwoToOne(plan.reduction) ||
         packsFourToOne(plan.reduction)))
        return LaneUse::WholeRepacked;
    return LaneUse::Split;
}

// With whole registers a 16-bit source register is loaded with qwords 0, 2
// in lane 0 and 1, 3 in lane 1, so that each lane's low and high halves
// spread into two registers of eight consecutive pixels.
VectorInstructionList loadWholeStep(uint32_t regs, bool permuteQwords) {
    VectorInstructionList l;
    for (uint32_t k = 0; k < regs; ++k) {
        const uint8_t disp = static_cast<uint8_t>(32 * k);
        if (permuteQwords)
            l << vector::vpermqFromSource(kRegisters[k], disp, 0xD8);
        else
            l << load(kRegisters[k], disp);
    }
    return l;
}

// Packing two registers of whole-register pixels interleaves their lanes'
// qwords (or, packing four, dwords); this puts the pixels back in order.
VectorInstructionList reorderPacked(WideReduction r) {
    VectorInstructionList l;
    if (packsTwoToOne(r)) {
        l << vector::vpermq(xmm0, xmm0, 0xD8) << vector::vpermq(xmm1, xmm1, 0xD8);
    } else if (packsFourToOne(r)) {
        l << vector::movdqa(xmm7, WideDwordOrderAfterPack) << vector::vpermd(xmm0, xmm7, xmm0);
    }
    return l;
}

// AVX2: "movdqa d, s" followed by an instruction that writes d from d and
// another operand becomes one three-operand instruction reading s.
VectorInstructionList fuseCopies(const VectorInstructionList &in) {
    VectorInstructionList out;
    for (uint32_t i = 0; i < in.count; ++i) {
        const VectorInstruction &move = in.items[i];
        if (move.form == VectorForm::Move && i + 1 < in.count) {
            VectorInstruction next = in.items[i + 1];
            const uint8_t d = move.reg, s = move.rm;
            const bool plain = next.vvvv == kVvvvFromOperands;
            bool fused = false;
            if (plain && next.reg == d &&
                (next.form == VectorForm::RegPool ? next.opcode != 0x6F
                                                  : (next.form == VectorForm::RegReg ||
                                                     next.form == VectorForm::RegRegMap38) &&
                                                        next.rm != d)) {
                next.vvvv = s;
                fused = true;
            } else if (plain && next.form == VectorForm::ShiftImm && next.rm == d) {
                next.vvvv = d;
                next.rm = s;
                fused = true;
            }
            if (fused) {
                out << next;
                ++i;
                continue;
            }
        }
        out << move;
    }
    return out;
}

// The streaming form of an AVX2 step whose registers hold their lanes apart
// (lane 0 of register k for bytes 16k, lane 1 for 16(regs + k)): the lanes of
// each 32 bytes of target are put together in a spare register (registers
// regs.. are free once the stages are done) and stored whole.
VectorInstructionList streamingSplitLaneStore(uint32_t regs) {
    struct Lane {
        uint32_t reg;
        bool high;
    };
    auto laneAt = [regs](uint32_t i) { return i < regs ? Lane{i, false} : Lane{i - regs, true}; };
    VectorInstructionList l;
    for (uint32_t j = 0; j < regs; ++j) {
        const Lane low = laneAt(2 * j), high = laneAt(2 * j + 1);
        const uint8_t disp = static_cast<uint8_t>(32 * j);
        if (low.reg == high.reg && !low.high && high.high) {
            l << vector::storeNonTemporal(disp, kRegisters[low.reg]);
            continue;
        }
        const Xmm spare = kRegisters[regs + j];
        const uint8_t select = static_cast<uint8_t>((low.high ? 1 : 0) | ((high.high ? 3 : 2) << 4));
        l << vector::vperm2i128(spare, kRegisters[low.reg], kRegisters[high.reg], select)
          << vector::storeNonTemporal(disp, spare);
    }
    return l;
}

VectorInstructionList storeStep(uint32_t regs, hoxCodeTier tier, bool wholeRegisters,
                                bool streaming, uint32_t offset = 0) {
    VectorInstructionList l;
    if (streaming && tier == hoxTier_AVX2 && !wholeRegisters) return streamingSplitLaneStore(regs);
    if (streaming) {
        for (uint32_t k = 0; k < regs; ++k)
            l << vector::storeNonTemporal(static_cast<uint8_t>(offset + registerBytes(tier) * k),
                                          kRegisters[k]);
        return l;
    }
    for (uint32_t k = 0; k < regs; ++k) {
        if (tier != hoxTier_AVX2) {
            l << store(static_cast<uint8_t>(offset + 16 * k), kRegisters[k]);
        } else if (wholeRegisters) {
            l << store(static_cast<uint8_t>(32 * k), kRegisters[k]);
        } else {
            l << storeLowLane(static_cast<uint8_t>(16 * k), kRegisters[k])
              << storeHighLane(static_cast<uint8_t>(16 * (regs + k)), kRegisters[k]);
        }
    }
    return l;
}

// ---- Tiled layouts ---------------------------------------------------------------

// A copy or a conversion from a LINEAR source into whole tiles: what the MMX
// planner demands of every routine (unscaled, aligned, the key describing
// the target, surfaces holding the rectangle), and the plan's layout from
// the target's addressing record.
bool planWideTiledRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                       hoxCodeTier tier, WidePlan *plan) {
    if (!keyAdmitsWideTiledRoutine(key)) return false;
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    const TargetRect &rect = request->targetRects[targetIndex];
    if (source.tiling != LINEAR) return false;
    if (keySourceFormat(key) != (source.format & 31) || keyTargetFormat(key) != (target.format & 31) ||
        keySourceTiling(key) != source.tiling || keyTargetTiling(key) != target.tiling)
        return false;
    if (!surfacesSuitGeneratedPath(request, targetIndex)) return false;
    const uint32_t s = keySourceFormat(key), t = keyTargetFormat(key);
    const FragmentSlotKind kind = fragmentSlotKind(fragmentSlot(conversionFragmentSlot(s, t)));
    if (!wideTiledTargetFits(target, magnitude(rect.width), magnitude(rect.height))) return false;
    const SurfaceAddressing a = deriveAddressing(target);
    plan->tier = tier;
    plan->targetTiling = target.tiling;
    plan->runBytes = a.runPixels << a.log2BytesPerPixel;
    plan->sourceBitsPerPixel = bitsPerPixel(source.format);
    plan->targetBitsPerPixel = a.bitsPerPixel;
    if (kind == FragmentSlotKind::RawCopy) {
        // The same format, or another of the same size whose bytes are copied.
        if (plan->sourceBitsPerPixel != plan->targetBitsPerPixel) return false;
        plan->copy = true;
    } else if (source.format == target.format) {
        return false;
    } else {
        // Conversions: a 16-pixel step of the stages per row of a window.
        if (kind != FragmentSlotKind::Fragment || hasDirectFragment(s, t)) return false;
        if (!isWholeBytePixel(source.format) || a.tileWidth % kLanePixels != 0) return false;
        if (!wideExpansionOf(s, &plan->expansion) || !wideReductionOf(t, &plan->reduction))
            return false;
    }
    plan->columns = a.tileWidth / a.runPixels;
    plan->bands = a.tileHeight / 8;
    plan->tileRowBytes = a.tileWidth * plan->sourceBitsPerPixel / 8;
    plan->tileBytes = a.tileWidth * a.tileHeight * a.bytesPerPixel;
    plan->pixelsPerStep = plan->copy ? a.tileWidth : kLanePixels;
    plan->stepsPerTile = 1;
    plan->stepsPerPass = 1;
    // Band by band measured faster only for 8-bit TILED_4K copies (64 source
    // rows of 64 bytes a tile); the other copies and layouts were as fast or
    // slower that way, TILED_2K ones much slower.
    plan->bandMajor = plan->copy && plan->targetTiling == TILED_4K && plan->targetBitsPerPixel == 8;
    return true;
}

// edi points 128 bytes into a 256-byte window of sub-tiles, which signed
// 8-bit displacements reach whole: two 128-byte sub-tiles, or one of 256.
constexpr uint32_t kWindowBytes = 256;
constexpr int32_t kWindowMiddle = 128;

uint8_t windowDisplacement(uint32_t offsetInWindow) {
    return static_cast<uint8_t>(static_cast<int32_t>(offsetInWindow) - kWindowMiddle);
}

// Row r of the window's sub-tiles: the row's source bytes under them, from
// [esi + sourceOffset] on, stored to each sub-tile's row r. The AVX2 tier
// moves 32 bytes a register (two 16-byte runs take a lane each).
VectorInstructionList tiledWindowRow(const WidePlan &plan, uint32_t sourceOffset, uint32_t r) {
    const bool streaming = plan.streamingStores;
    VectorInstructionList l;
    const uint32_t subTileBytes = 8 * plan.runBytes;
    const uint32_t subTiles = kWindowBytes / subTileBytes;
    const uint32_t rowBytes = subTiles * plan.runBytes;  // 32 for every pixel size
    // Byte k of the row lies in sub-tile k / runBytes at row r.
    auto targetOf = [&](uint32_t k) {
        return windowDisplacement((k / plan.runBytes) * subTileBytes + r * plan.runBytes +
                                  k % plan.runBytes);
    };
    if (plan.tier == hoxTier_AVX2) {
        l << load(xmm0, static_cast<uint8_t>(sourceOffset));
        if (plan.runBytes == 32)
            l << store(targetOf(0), xmm0);
        else
            l << storeLowLane(targetOf(0), xmm0) << storeHighLane(targetOf(16), xmm0);
    } else {
        for (uint32_t k = 0; k < rowBytes / 16; ++k)
            l << load(kRegisters[k], static_cast<uint8_t>(sourceOffset + 16 * k));
        for (uint32_t k = 0; k < rowBytes / 16; ++k)
            l << storeWhole(targetOf(16 * k), kRegisters[k], streaming);
    }
    return l;
}

// ---- Tiled conversions -----------------------------------------------------------
//
// A conversion window is the part of a band under 16 pixels of its rows: the
// runs of 16 * target bits / 8 bytes of each row, 128, 256 or 512 bytes of
// whole sub-tiles. A step of the stages converts 16 pixels of one row (under
// AVX2, lane 0 one row and lane 1 the next) and stores each run piece where
// it lies in the window.

uint32_t conversionWindowBytes(const WidePlan &plan) { return 16 * plan.targetBitsPerPixel; }

// Where byte k of row r of the window's pixels lies in the window.
uint32_t windowPlace(const WidePlan &plan, uint32_t k, uint32_t r) {
    return (k / plan.runBytes) * 8 * plan.runBytes + r * plan.runBytes + k % plan.runBytes;
}

// Stores at places in a window: edi sits 128 bytes into it, which signed
// 8-bit displacements reach 256 bytes of; a store further on first moves edi
// 256 bytes on, and finish() takes it back.
struct WindowStores {
    WideWriter &w;
    VectorEncoding encoding;
    VectorInstructionList pending;
    int32_t moved = 0;

    WindowStores(WideWriter &writer, VectorEncoding e) : w(writer), encoding(e) {}

    uint8_t at(uint32_t place) {
        while (static_cast<int32_t>(place) - kWindowMiddle - moved > 112) {
            flush();
            w.glue(addEdi(256));
            moved += 256;
        }
        return static_cast<uint8_t>(static_cast<int32_t>(place) - kWindowMiddle - moved);
    }
    void add(const VectorInstruction &instruction) { pending << instruction; }
    void flush() {
        w.list(pending, encoding);
        pending.count = 0;
    }
    void finish() {
        flush();
        if (moved != 0) w.glue(addEdi(-moved));
        moved = 0;
    }
};

// SSE2: one converted row's target registers to the window's row 0 (edi
// moves a row down per row); runs of 8 and 4 bytes are stored piece by
// piece, the register shifted down between pieces.
void storeConvertedRow(const WidePlan &plan, WindowStores &s) {
    for (uint32_t j = 0; j < plan.targetBitsPerPixel / 8; ++j) {
        const Xmm r = kRegisters[j];
        if (plan.runBytes >= 16) {
            s.add(storeWhole(s.at(windowPlace(plan, 16 * j, 0)), r, plan.streamingStores));
            continue;
        }
        const uint32_t pieces = 16 / plan.runBytes;
        for (uint32_t q = 0; q < pieces; ++q) {
            const uint8_t d = s.at(windowPlace(plan, 16 * j + q * plan.runBytes, 0));
            s.add(plan.runBytes == 8 ? vector::storeLowQword(d, r) : vector::storeLowDword(d, r));
            if (q + 1 < pieces) s.add(vector::psrldq(r, static_cast<uint8_t>(plan.runBytes)));
        }
    }
    s.finish();
}

// AVX2: lane 0 holds row 0 of the pair, lane 1 row 1. 16-byte runs and
// longer take a lane store each; 8-byte runs are paired by sub-tile (qwords
// 0, 2 and 1, 3), so that each lane is one sub-tile's two rows; 4-byte runs
// are paired the same way by dwords, a sub-tile's two rows a qword.
void storeConvertedRowPair(const WidePlan &plan, WindowStores &s) {
    for (uint32_t j = 0; j < plan.targetBitsPerPixel / 8; ++j) {
        const Xmm r = kRegisters[j];
        if (plan.runBytes >= 16) {
            s.add(storeLowLane(s.at(windowPlace(plan, 16 * j, 0)), r));
            s.add(storeHighLane(s.at(windowPlace(plan, 16 * j, 1)), r));
        } else if (plan.runBytes == 8) {
            s.add(vector::vpermq(r, r, 0xD8));
            s.add(storeLowLane(s.at(windowPlace(plan, 16 * j, 0)), r));
            s.add(storeHighLane(s.at(windowPlace(plan, 16 * j + 8, 0)), r));
        } else {
            s.add(vector::movdqa(xmm7, WideDwordOrderAfterPack));
            s.add(vector::vpermd(r, xmm7, r));
            s.add(vector::storeLowQword(s.at(windowPlace(plan, 16 * j, 0)), r));
            for (uint8_t q = 1; q < 4; ++q) {
                s.add(vector::vpermq(xmm4, r, q));  // qword q to the bottom
                s.add(vector::storeLowQword(s.at(windowPlace(plan, 16 * j + 4 * q, 0)), xmm4));
            }
        }
    }
    s.finish();
}

// The source registers of a step: one row's 16 pixels, under AVX2 the next
// row's in the high lanes; esi is left at the row after them.
void writeConversionLoads(const WidePlan &plan, WideWriter &w, VectorEncoding encoding,
                          uint32_t sourceOffset) {
    const bool avx = plan.tier == hoxTier_AVX2;
    for (uint32_t lane = 0; lane < (avx ? 2u : 1u); ++lane) {
        VectorInstructionList l;
        for (uint32_t k = 0; k < plan.sourceBitsPerPixel / 8; ++k) {
            const uint8_t disp = windowDisplacement(sourceOffset + 16 * k);
            l << (!avx ? load(kRegisters[k], disp)
                       : lane == 0 ? loadLowLane(kRegisters[k], disp)
                                   : loadHighLane(kRegisters[k], disp));
        }
        w.list(l, encoding);
        w.glue(addEsiEbx());
    }
}

void writeStages(const WidePlan &plan, WideWriter &w, VectorEncoding encoding) {
    const bool avx = plan.tier == hoxTier_AVX2;
    VectorInstructionList l;
    l << wide_stages::expansion(plan.expansion, avx) << wide_stages::reduction(plan.reduction, avx);
    if (avx)
        w.list(fuseCopies(l), encoding);
    else
        w.list(l, encoding);
}

// The 8 rows of a conversion window whose source pixels start at
// [esi + sourceOffset] (esi 128 bytes into the tile's row, as edi into the
// window): a loop of 8 rows (SSE2) or 4 row pairs (AVX2), edi a row (or two)
// further each time and back at the end.
void writeConversionWindow(const WidePlan &plan, WideWriter &w, VectorEncoding encoding,
                           uint32_t sourceOffset) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const uint32_t rowsAtOnce = avx ? 2 : 1;
    w.glue(pushEcx());
    w.glue(movEcx(8 / rowsAtOnce));
    const uint32_t rowStart = w.code.size;
    writeConversionLoads(plan, w, encoding, sourceOffset);
    writeStages(plan, w, encoding);
    WindowStores stores(w, encoding);
    if (avx)
        storeConvertedRowPair(plan, stores);
    else
        storeConvertedRow(plan, stores);
    w.glue(addEdi(static_cast<int32_t>(rowsAtOnce * plan.runBytes)));
    w.glue(decEcx());
    w.jnzBackTo(rowStart);
    w.glue(addEdi(-static_cast<int32_t>(8 * plan.runBytes)));
    w.glue(popEcx());
}

// Runs shorter than 16 bytes: a group of 16 / runBytes source rows, 16 bytes
// of each (under AVX2 32, a lane per 16), loaded into xmm0.. and transposed
// so that each register holds one sub-tile's rows of the group.
// Returns the registers in sub-tile order.
struct Transposed {
    uint32_t count;
    Xmm registers[4];
};

VectorInstructionList transposeGroup(uint32_t runBytes, Transposed *out) {
    VectorInstructionList l;
    if (runBytes == 8) {
        // xmm0 = row 0, xmm1 = row 1: qword k of each is sub-tile k.
        l << vector::movdqa(xmm4, xmm0) << vector::punpckhqdq(xmm4, xmm1)
          << vector::punpcklqdq(xmm0, xmm1);
        *out = Transposed{2, {xmm0, xmm4}};
    } else {
        // xmm0..xmm3 = rows 0-3: dword k of each is sub-tile k.
        // Each copy comes right before the instruction that overwrites it,
        // so that AVX2 fuses the two.
        l << vector::movdqa(xmm4, xmm0) << vector::punpckhdq(xmm4, xmm1)
          << vector::punpckldq(xmm0, xmm1) << vector::movdqa(xmm5, xmm2)
          << vector::punpckhdq(xmm5, xmm3) << vector::punpckldq(xmm2, xmm3)
          << vector::movdqa(xmm1, xmm0) << vector::punpckhqdq(xmm1, xmm2)
          << vector::punpcklqdq(xmm0, xmm2) << vector::movdqa(xmm3, xmm4)
          << vector::punpckhqdq(xmm3, xmm5) << vector::punpcklqdq(xmm4, xmm5);
        *out = Transposed{4, {xmm0, xmm1, xmm4, xmm3}};
    }
    return l;
}

// The 8 rows of a window of short-run sub-tiles: per 16 bytes of source row
// (SSE2: two halves, esi restored between them; AVX2: both lanes at once),
// groups of rows loaded a pitch apart, transposed and stored whole.
void writeShortRunWindow(const WidePlan &plan, WideWriter &w, VectorEncoding encoding,
                         uint32_t sourceOffset) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const uint32_t subTileBytes = 8 * plan.runBytes;
    const uint32_t perLane = 16 / plan.runBytes;  // sub-tiles under 16 source bytes
    const uint32_t groupRows = perLane;
    const uint32_t halves = avx ? 1 : 2;
    for (uint32_t h = 0; h < halves; ++h) {
        if (h > 0) {
            w.glue(popEsi());
            w.glue(pushEsi());
        }
        for (uint32_t g = 0; g < 8 / groupRows; ++g) {
            VectorInstructionList l;
            for (uint32_t i = 0; i < groupRows; ++i) {
                l << load(kRegisters[i], static_cast<uint8_t>(sourceOffset + 16 * h));
                w.list(l, encoding);
                l = VectorInstructionList{};
                w.glue(addEsiEbx());
            }
            Transposed t{};
            l << transposeGroup(plan.runBytes, &t);
            for (uint32_t j = 0; j < t.count; ++j) {
                const uint32_t rowsAt = g * groupRows * plan.runBytes;  // 16 g
                const uint32_t low = (h * perLane + j) * subTileBytes + rowsAt;
                if (avx) {
                    const uint32_t high = (perLane + j) * subTileBytes + rowsAt;
                    l << storeLowLane(windowDisplacement(low), t.registers[j])
                      << storeHighLane(windowDisplacement(high), t.registers[j]);
                } else {
                    l << storeWhole(windowDisplacement(low), t.registers[j], plan.streamingStores);
                }
            }
            w.list(avx ? fuseCopies(l) : l, encoding);
        }
    }
}

// One band of one tile of a copy: its windows one after the other, edi at
// the middle of the first and left at the middle of the one after the last.
void writeCopyBand(const WidePlan &plan, WideWriter &w, VectorEncoding encoding) {
    const uint32_t windows = plan.columns * 8 * plan.runBytes / kWindowBytes;
    const uint32_t windowSourceBytes = plan.tileRowBytes / windows;
    for (uint32_t window = 0; window < windows; ++window) {
        w.glue(pushEsi());
        if (plan.runBytes < 16) {
            writeShortRunWindow(plan, w, encoding, window * windowSourceBytes);
        } else {
            for (uint32_t r = 0; r < 8; ++r) {
                w.list(tiledWindowRow(plan, window * windowSourceBytes, r), encoding);
                w.glue(addEsiEbx());
            }
        }
        w.glue(popEsi());
        w.glue(addEdi(static_cast<int32_t>(kWindowBytes)));
    }
}

// A copy band by band across the row of tiles: the same band of every tile,
// then the next band. The source is then read 8 rows at a time from left to
// right, which the hardware's prefetch follows better than the 64 rows of a
// tile at once. edx counts the bands.
void writeBandMajorCopy(const WidePlan &plan, WideWriter &w, VectorEncoding encoding) {
    w.glue(addEdi(kWindowMiddle));
    w.glue(movEdx(plan.bands));
    const uint32_t bandStart = w.code.size;
    w.glue(pushEcx());
    w.glue(pushEsi());
    w.glue(pushEdi());
    w.glue(pushEax());
    const uint32_t tileStart = w.code.size;
    w.glue(pushEsi());
    w.glue(pushEdi());
    w.glue(addEdiEax());  // the bank flip of this tile
    writeCopyBand(plan, w, encoding);
    w.glue(popEdi());
    w.glue(popEsi());
    w.glue(addEsi(plan.tileRowBytes));
    w.glue(addEdi(static_cast<int32_t>(plan.tileBytes)));
    w.glue(negEax());  // even and odd tiles flip the other way
    w.glue(decEcx());
    w.jnzBackTo(tileStart);
    w.glue(popEax());
    w.glue(popEdi());
    w.glue(popEsi());
    w.glue(popEcx());
    for (uint32_t r = 0; r < 8; ++r) w.glue(addEsiEbx());  // the next band's first row
    w.glue(addEdi(static_cast<int32_t>(plan.tileBytes / plan.bands)));
    w.glue(decEdx());
    w.jnzBackTo(bandStart);
}

// Tiles in target order: every band's sub-tiles one after the other, a
// 256-byte window of them at a time, its 8 rows gathered from 8 source rows
// a pitch apart.
void writeTiledCopy(const WidePlan &plan, WideWriter &w, VectorEncoding encoding) {
    if (plan.bandMajor) {
        writeBandMajorCopy(plan, w, encoding);
        return;
    }
    const uint32_t tileStart = w.code.size;
    w.glue(pushEcx());
    w.glue(pushEsi());
    w.glue(pushEdi());
    w.glue(addEdiEax());  // the bank flip of this tile
    w.glue(addEdi(kWindowMiddle));
    if (!plan.copy) w.glue(addEsi(kWindowMiddle));  // a tile's row may be 256 source bytes
    w.glue(movEcx(plan.bands));
    const uint32_t bandStart = w.code.size;
    const uint32_t windowBytes = plan.copy ? kWindowBytes : conversionWindowBytes(plan);
    const uint32_t windows = plan.columns * 8 * plan.runBytes / windowBytes;
    const uint32_t windowSourceBytes = plan.tileRowBytes / windows;
    if (plan.copy) {
        writeCopyBand(plan, w, encoding);
    } else {
        // The windows of a band in a loop: the stages are long, and every
        // window runs the same code a window further on both surfaces.
        w.glue(pushEsi());
        w.glue(pushEcx());
        w.glue(movEcx(windows));
        const uint32_t windowStart = w.code.size;
        w.glue(pushEsi());
        writeConversionWindow(plan, w, encoding, 0);
        w.glue(popEsi());
        w.glue(addEsi(windowSourceBytes));
        w.glue(addEdi(static_cast<int32_t>(windowBytes)));
        w.glue(decEcx());
        w.jnzBackTo(windowStart);
        w.glue(popEcx());
        w.glue(popEsi());
    }
    for (uint32_t r = 0; r < 8; ++r) w.glue(addEsiEbx());  // the next band's first row
    w.glue(decEcx());
    w.jnzBackTo(bandStart);
    w.glue(popEdi());
    w.glue(popEsi());
    w.glue(popEcx());
    w.glue(addEsi(plan.tileRowBytes));
    w.glue(addEdi(static_cast<int32_t>(plan.tileBytes)));
    w.glue(negEax());  // even and odd tiles flip the other way
    w.glue(decEcx());
    w.jnzBackTo(tileStart);
}

}  // namespace

bool wideTiledLayoutFits(const SurfaceAddressing &a, uint32_t tilesAcross) {
    if (!a.addressable || (a.tiling != TILED_2K && a.tiling != TILED_4K) ||
        a.mapping != AddressMapping::TiledPixels)
        return false;
    if (a.bytesPerPixel != 1 && a.bytesPerPixel != 2 && a.bytesPerPixel != 4) return false;
    if (a.tileXShift != a.log2TileWidth || a.tileYShift != a.log2TileHeight) return false;
    const uint32_t tileBytes = a.tiling == TILED_4K ? 4096 : 2048;
    if ((1u << a.tileShift) != tileBytes || a.tileWidth * a.tileHeight * a.bytesPerPixel != tileBytes)
        return false;
    if (a.bankFlip && a.tiling != TILED_4K) return false;
    const uint32_t runBytes = a.runPixels << a.log2BytesPerPixel;
    if (runBytes != 4 && runBytes != 8 && runBytes != 16 && runBytes != 32) return false;
    // Windows of 256 bytes hold whole sub-tiles, and bands whole windows.
    if (8 * runBytes > 256 || a.tileWidth / a.runPixels * 8 * runBytes % 256 != 0) return false;
    if ((1u << a.microRowPosition) != runBytes || a.runStep != 8 * runBytes) return false;
    const uint32_t columns = a.tileWidth / a.runPixels, bands = a.tileHeight / 8;
    if (a.upperXShift != a.log2RunPixels || a.upperXMask != columns - 1) return false;
    if ((1u << a.upperXPosition) != a.runStep) return false;
    if (a.upperYShift != 3 || a.upperYMask != bands - 1 ||
        (1u << a.upperYPosition) != columns * a.runStep)
        return false;
    if (a.bankFlip && (a.tilesPerRow & 1u) != 0) return false;
    return tilesAcross >= 1 && tilesAcross - 1 <= a.tileXMask;
}

bool wideTiledTargetFits(const SurfaceDesc &target, uint32_t width, uint32_t height) {
    const SurfaceAddressing a = deriveAddressing(target);
    if (!a.addressable || a.tileWidth == 0 || a.tileHeight == 0 || width == 0 || height == 0 ||
        width % a.tileWidth != 0 || height % a.tileHeight != 0)
        return false;
    return wideTiledLayoutFits(a, width / a.tileWidth);
}

bool wideTiledStoresStayWhole(const SurfaceDesc &source, const SurfaceDesc &target,
                              hoxCodeTier tier) {
    if (tier != hoxTier_SSE2 || (target.tiling != TILED_2K && target.tiling != TILED_4K))
        return false;
    const SurfaceAddressing a = deriveAddressing(target);
    if (!a.addressable) return false;
    // Runs of 16 bytes or more are stored whole by every routine; shorter
    // ones whole (transposed) by copies only, in qwords and dwords by
    // conversions.
    if ((a.runPixels << a.log2BytesPerPixel) >= 16) return true;
    const uint32_t s = source.format & 31, t = target.format & 31;
    const FragmentSlotKind kind = fragmentSlotKind(fragmentSlot(conversionFragmentSlot(s, t)));
    return kind == FragmentSlotKind::RawCopy && bitsPerPixel(source.format) == a.bitsPerPixel;
}

bool widePlanCanStream(const WidePlan &plan) {
    if (plan.targetTiling == LINEAR) return true;
    return plan.tier == hoxTier_SSE2 && (plan.copy || plan.runBytes >= 16);
}

bool keyAdmitsWideTiledRoutine(RoutineKey key) {
    const uint32_t targetTiling = keyTargetTiling(key);
    return keyAlignedY(key) && !keyHasRepeats(key) && keySourceTiling(key) == LINEAR &&
           (targetTiling == TILED_2K || targetTiling == TILED_4K);
}

bool wideExpansionOf(uint32_t index, WideExpansion *e) {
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

bool wideReductionOf(uint32_t index, WideReduction *r) {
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

bool planWideRoutine(RoutineKey key, const RawTransferRequest *request, uint32_t targetIndex,
                     hoxCodeTier tier, WidePlan *plan) {
    *plan = WidePlan{};
    if (tier != hoxTier_SSE2 && tier != hoxTier_AVX2) return false;
    const uint32_t targetTiling = request->targets[targetIndex].tiling;
    if (targetTiling == TILED_2K || targetTiling == TILED_4K)
        return planWideTiledRoutine(key, request, targetIndex, tier, plan);
    // What the MMX planner demands of every routine: unscaled whole tiles,
    // surfaces that hold the rectangle, and a key that describes the target.
    RoutinePlan mmxPlan;
    if (!planRoutine(key, request, targetIndex, &mmxPlan)) return false;
    const SurfaceDesc &source = request->source;
    const SurfaceDesc &target = request->targets[targetIndex];
    if (source.tiling != LINEAR || target.tiling != LINEAR) return false;
    if (!isWholeBytePixel(source.format) || !isWholeBytePixel(target.format)) return false;

    const uint32_t s = keySourceFormat(key), t = keyTargetFormat(key);
    FragmentSlotKind kind = fragmentSlotKind(fragmentSlot(conversionFragmentSlot(s, t)));
    plan->tier = tier;
    plan->sourceBitsPerPixel = bitsPerPixel(source.format);
    plan->targetBitsPerPixel = bitsPerPixel(target.format);
    plan->targetTiling = target.tiling;
    TileExtent tile = surfaceTile(LINEAR, target.format);
    if (kind == FragmentSlotKind::RawCopy) {
        if (plan->sourceBitsPerPixel != plan->targetBitsPerPixel) return false;
        plan->copy = true;
        plan->pixelsPerStep = tile.width;  // one tile a step
        plan->stepsPerTile = 1;
        plan->stepsPerPass = 1;
        return tile.width * plan->targetBitsPerPixel / 8 % registerBytes(tier) == 0;
    }
    if (kind != FragmentSlotKind::Fragment || hasDirectFragment(s, t)) return false;
    if (!wideExpansionOf(s, &plan->expansion) || !wideReductionOf(t, &plan->reduction))
        return false;
    plan->pixelsPerStep = tier == hoxTier_AVX2 ? 2 * kLanePixels : kLanePixels;
    if (tile.width == 0 || tile.width % plan->pixelsPerStep != 0) return false;
    plan->stepsPerTile = tile.width / plan->pixelsPerStep;
    // SSE2 runs two steps a loop pass (the second at displacements one step
    // further), which halves the loop's own instructions.
    plan->stepsPerPass = tier == hoxTier_SSE2 && plan->stepsPerTile % 2 == 0 ? 2 : 1;
    return true;
}

uint32_t writeWideRoutineCode(const WidePlan &plan, uint8_t *out, uint32_t room) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const VectorEncoding encoding = avx ? VectorEncoding::Avx2 : VectorEncoding::Sse2;
    WideWriter w{CodeHolder{out, room}};
    const uint32_t sourceStep = plan.pixelsPerStep * plan.sourceBitsPerPixel / 8;
    const uint32_t targetStep = plan.pixelsPerStep * plan.targetBitsPerPixel / 8;

    if (plan.targetTiling != LINEAR) {
        if (plan.streamingStores && !widePlanCanStream(plan)) return 0;
        writeTiledCopy(plan, w, encoding);
        // As in the LINEAR form: the non-temporal stores fenced before return.
        if (plan.streamingStores) w.glue(sfence());
        if (avx) w.glue(vzeroupper());
        w.glue(ret());
        return w.code.overflowed ? 0 : w.code.size;
    }
    // Streaming stores stay aligned only if every step is whole vectors.
    const bool streaming = plan.streamingStores;
    if (streaming && targetStep % registerBytes(plan.tier) != 0) return 0;
    // ecx: tiles per row, made loop passes per row.
    const uint32_t passesPerTile = plan.stepsPerTile / plan.stepsPerPass;
    if (passesPerTile > 1) w.glue(imulEcx(passesPerTile));
    // Registers 5-7 hold the reduction's constants for the whole call when
    // no expansion runs before it.
    const bool constantsOnce = !plan.copy && plan.expansion == WideExpansion::None;
    if (constantsOnce) w.list(wide_stages::reductionConstants(plan.reduction, avx), encoding);
    // The streaming form stores whole registers only.
    const bool partialStores = !streaming;
    const uint32_t rowStart = w.code.size;
    w.glue(pushEsi());
    w.glue(pushEdi());
    w.glue(pushEcx());
    const uint32_t stepStart = w.code.size;
    if (plan.copy) {
        w.list(copyStep(targetStep, registerBytes(plan.tier), streaming), encoding);
    } else {
        const LaneUse lanes = laneUse(plan);
        const bool whole = lanes != LaneUse::Split;
        const uint32_t sourceRegs = plan.sourceBitsPerPixel / 8;
        const uint32_t targetRegs = plan.targetBitsPerPixel / 8;
        VectorInstructionList step;
        for (uint32_t pass = 0; pass < plan.stepsPerPass; ++pass) {
            const uint8_t sourceBase = static_cast<uint8_t>(pass * sourceStep);
            const uint8_t targetBase = static_cast<uint8_t>(pass * targetStep);
            if (whole)
                step << loadWholeStep(sourceRegs, plan.sourceBitsPerPixel == 16);
            else if (!wide_stages::expansionLoadsItself(plan.expansion, avx))
                step << loadStep(sourceRegs, plan.tier, false, sourceBase);
            step << wide_stages::loadAndExpand(plan.expansion, avx, sourceBase);
            if (constantsOnce)
                step << wide_stages::reductionAfterConstants(plan.reduction, avx, targetBase,
                                                             partialStores);
            else
                step << wide_stages::reductionWithConstants(plan.reduction, avx, targetBase,
                                                            partialStores);
            if (lanes == LaneUse::WholeRepacked) step << reorderPacked(plan.reduction);
            if (!wide_stages::reductionStoresItself(plan.reduction, avx, partialStores))
                step << storeStep(targetRegs, plan.tier, whole, streaming, targetBase);
        }
        w.list(avx ? fuseCopies(step) : step, encoding);
    }
    w.glue(addEsi(plan.stepsPerPass * sourceStep));
    w.glue(addEdi(static_cast<int32_t>(plan.stepsPerPass * targetStep)));
    w.glue(decEcx());
    w.jnzBackTo(stepStart);
    // The next row starts a pitch after this row's start on both surfaces.
    w.glue(popEcx());
    w.glue(popEdi());
    w.glue(popEsi());
    w.glue(addEsiEbx());
    w.glue(addEdiEax());
    w.glue(decEdx());
    w.jnzBackTo(rowStart);
    // Non-temporal stores are weakly ordered: the caller reads the target
    // (or hands it on) after the call, so they are fenced here.
    if (streaming) w.glue(sfence());
    if (avx) w.glue(vzeroupper());
    w.glue(ret());
    return w.code.overflowed ? 0 : w.code.size;
}

TieredRoutine generateTieredRoutine(hoxContext *context, RoutineKey key,
                                    const RawTransferRequest *request, uint32_t targetIndex,
                                    hoxCodeTier tier, bool streaming) {
    WidePlan plan;
    if (planWideRoutine(key, request, targetIndex, tier, &plan)) {
        plan.streamingStores = streaming && widePlanCanStream(plan);
        uint8_t code[kWideRoutineBufferSize];  // the call's own: threads generate at once
        uint32_t size = writeWideRoutineCode(plan, code, sizeof code);
        if (size != 0)
            return TieredRoutine{publishExecutableCode(code, size), tier, plan.streamingStores};
    }
    if (tier < hoxTier_MMX) return TieredRoutine{nullptr, hoxTier_Portable, false};
    return TieredRoutine{generateRoutine(context, key, request, targetIndex), hoxTier_MMX, false};
}

}  // namespace hox
