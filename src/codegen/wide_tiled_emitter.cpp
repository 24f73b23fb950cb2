#include "codegen/wide_writer.h"

namespace hox {
namespace {

using vector::load;
using vector::loadHighLane;
using vector::loadLowLane;
using vector::store;
using vector::storeHighLane;
using vector::storeLowLane;

// ---- Tiled copies ----------------------------------------------------------------
//
// edi points 128 bytes into a 256-byte window of sub-tiles, which signed
// 8-bit displacements reach whole: two 128-byte sub-tiles, or one of 256.
constexpr uint32_t kWindowBytes = 256;
constexpr int32_t kWindowMiddle = 128;

uint8_t windowDisplacement(uint32_t offsetInWindow) {
    return static_cast<uint8_t>(static_cast<int32_t>(offsetInWindow) - kWindowMiddle);
}

// Row r of the window's sub-tiles: the row's source bytes under them, from
// [esi + sourceOffset] on, stored to each sub-tile's row r. The AVX2 tier's
// ordinary form moves 32 bytes a register (two 16-byte runs take a lane
// each); its streaming form moves 16.
InstructionList tiledWindowRow(const WidePlan &plan, uint32_t sourceOffset, uint32_t r) {
    const bool streaming = plan.streamingStores;
    InstructionList l;
    const uint32_t subTileBytes = 8 * plan.runBytes;
    const uint32_t subTiles = kWindowBytes / subTileBytes;
    const uint32_t rowBytes = subTiles * plan.runBytes;  // 32 for every pixel size
    // Byte k of the row lies in sub-tile k / runBytes at row r.
    auto targetOf = [&](uint32_t k) {
        return windowDisplacement((k / plan.runBytes) * subTileBytes + r * plan.runBytes +
                                  k % plan.runBytes);
    };
    if (plan.tier == hoxTier_AVX2 && streaming) {
        // VEX.128 loads and vmovntdq stores, a 16-byte piece a register: a
        // 32-byte load streamed as two lanes waits on the lane move, and
        // measured slower than the 128-bit tiers' form.
        for (uint32_t k = 0; k < rowBytes / 16; ++k)
            l << loadLowLane(kRegisters[k], static_cast<uint8_t>(sourceOffset + 16 * k));
        for (uint32_t k = 0; k < rowBytes / 16; ++k)
            l << vector::storeLowLaneNonTemporal(targetOf(16 * k), kRegisters[k]);
    } else if (plan.tier == hoxTier_AVX2) {
        l << load(xmm0, static_cast<uint8_t>(sourceOffset));
        if (plan.runBytes == 32)
            l << store(targetOf(0), xmm0);
        else
            l << vector::storeLowLane(targetOf(0), xmm0) << vector::storeHighLane(targetOf(16), xmm0);
    } else {
        for (uint32_t k = 0; k < rowBytes / 16; ++k)
            l << load(kRegisters[k], static_cast<uint8_t>(sourceOffset + 16 * k));
        for (uint32_t k = 0; k < rowBytes / 16; ++k)
            l << storeWhole(targetOf(16 * k), kRegisters[k], streaming);
    }
    return l;
}

// The loop over the tiles of the row, ecx of them: each tile's body runs
// with esi at the tile's first source row and edi at the tile, its bank
// flip added; after it both move a tile on and the flip changes sign. A body
// that counts in ecx itself has ecx saved around it.
enum class TileCounter { Kept, Saved };

template <typename Body>
void writeTileLoop(const WidePlan &plan, WideWriter &w, TileCounter counter, Body body) {
    const uint32_t tileStart = w.code.size;
    if (counter == TileCounter::Saved) w.glue(pushEcx());
    w.glue(pushEsi());
    w.glue(pushEdi());
    w.glue(addEdiEax());  // the bank flip of this tile
    body();
    w.glue(popEdi());
    w.glue(popEsi());
    if (counter == TileCounter::Saved) w.glue(popEcx());
    w.glue(addEsi(plan.tileRowBytes));
    w.glue(addEdi(static_cast<int32_t>(plan.tileBytes)));
    w.glue(negEax());  // even and odd tiles flip the other way
    w.glue(decEcx());
    w.jnzBackTo(tileStart);
}

// esi from a band's first source row to the next band's: 8 rows down.
void nextSourceBand(WideWriter &w) {
    for (uint32_t r = 0; r < 8; ++r) w.glue(addEsiEbx());
}

// ---- Tiled conversions -----------------------------------------------------------
//
// A conversion window is the part of a band under 16 pixels of its rows: the
// runs of 16 * target bits / 8 bytes of each row, 128, 256 or 512 bytes of
// whole sub-tiles. A step of the stages converts 16 pixels of one row (under
// AVX2, lane 0 one row and lane 1 the next) and stores each run piece where
// it lies in the window.

// Runs shorter than 16 bytes with gathered rows (see WidePlan): 16 /
// runBytes rows a step, runBytes pixels of each. For 4-byte runs the
// stages' register 0 is then one sub-tile's four rows, for 8-byte runs
// registers 0 and 1 are two sub-tiles' two rows, an unpack apart.
uint32_t gatheredRows(const WidePlan &plan) { return 16 / plan.runBytes; }
uint32_t gatheredRowPixels(const WidePlan &plan) { return plan.runBytes; }
bool gathersRows(const WidePlan &plan) { return plan.gathersRows; }

// Pixels of a row under one conversion window.
uint32_t conversionWindowPixels(const WidePlan &plan) {
    return gathersRows(plan) ? gatheredRowPixels(plan) : kLanePixels;
}

uint32_t conversionWindowBytes(const WidePlan &plan) {
    return conversionWindowPixels(plan) * plan.targetBitsPerPixel;
}

// Conversions from the pivot layout load the reduction's constants once,
// before their loops, as the LINEAR routines do (an expansion may use those
// registers itself). Their stores leave registers 4-7 alone: such a routine
// has whole pieces to store, runs of 16 bytes or more, or gathered rows.
bool keepsReductionConstants(const WidePlan &plan) {
    return !plan.copy && plan.expansion == WideExpansion::None;
}

// Other runs shorter than 16 bytes (those of 8-bit sources, and of 16-bit
// ones into 4-byte runs) are stored in qwords and dwords, which have no
// non-temporal form. Their streaming form needs 16-byte pieces of sub-tiles
// first, the same sub-tile's run in two rows (8-byte runs) or four (4-byte
// runs), built in one of two ways with the help of scratch bytes on the
// stack (edx points 128 bytes into them):
// - grouped (the 128-bit tiers): each converted row's registers are put
//   aside in the scratch, and once a group of rows is converted they are
//   read back, transposed into sub-tile order and streamed;
// - bounced (AVX2's 4-byte runs): the window is converted into a scratch
//   window as in the ordinary form and streamed out of it whole.
// AVX2 pairs 8-byte runs into whole lanes and needs neither.
//
// The grouped form reads back whole 16-byte registers it stored, which the
// processor forwards from its store buffer; the bounced one reads 16 bytes
// of qword and dword stores, which it cannot forward, and waits for them.
enum class ShortRunStreaming { None, Grouped, Bounced };

ShortRunStreaming shortRunStreaming(const WidePlan &plan) {
    if (!plan.streamingStores || plan.copy || plan.runBytes >= 16 || gathersRows(plan))
        return ShortRunStreaming::None;
    if (plan.tier != hoxTier_AVX2) return ShortRunStreaming::Grouped;
    return plan.runBytes == 4 ? ShortRunStreaming::Bounced : ShortRunStreaming::None;
}

bool bouncesWindows(const WidePlan &plan) { return shortRunStreaming(plan) == ShortRunStreaming::Bounced; }
bool usesScratch(const WidePlan &plan) { return shortRunStreaming(plan) != ShortRunStreaming::None; }

// Whether the stores of a converted row go straight to the target in the
// non-temporal form.
bool rowStoresStream(const WidePlan &plan) { return plan.streamingStores && !bouncesWindows(plan); }

// The largest window that bounces (16 pixels of 16 bits, 8 rows; the
// grouped form's slots take 64 bytes) and the bytes reserved for it: up to
// 15 more to align it.
constexpr uint32_t kBounceWindowBytes = 256;
constexpr int32_t kBounceReserve = kBounceWindowBytes + 16;

// esp lowered below the scratch window, edx 128 bytes into it, at a
// multiple of 16: align_down(esp + 15 + 128, 16).
void reserveBounceWindow(WideWriter &w) {
    w.glue(addEsp(-kBounceReserve));
    w.glue(movEdxEsp());
    w.glue(addEdx(15 + kWindowMiddle));
    w.glue(andEdx(~15u));
}

void releaseBounceWindow(WideWriter &w) { w.glue(addEsp(kBounceReserve)); }

// The scratch window (esi, 128 bytes into it) to the target's (edi),
// 16 bytes a store, up to eight loads ahead of their stores.
void streamBouncedWindow(const WidePlan &plan, WideWriter &w) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const uint32_t vectors = conversionWindowBytes(plan) / 16;
    for (uint32_t first = 0; first < vectors; first += 8) {
        const uint32_t batch = vectors - first < 8 ? vectors - first : 8;
        InstructionList l;
        for (uint32_t k = 0; k < batch; ++k) {
            const uint8_t d = windowDisplacement(16 * (first + k));
            l << (avx ? loadLowLane(kRegisters[k], d) : load(kRegisters[k], d));
        }
        for (uint32_t k = 0; k < batch; ++k) {
            const uint8_t d = windowDisplacement(16 * (first + k));
            l << (avx ? vector::storeLowLaneNonTemporal(d, kRegisters[k])
                      : vector::storeNonTemporal(d, kRegisters[k]));
        }
        w.list(l);
    }
}

// Where byte k of row r of the window's pixels lies in the window.
uint32_t windowPlace(const WidePlan &plan, uint32_t k, uint32_t r) {
    return (k / plan.runBytes) * 8 * plan.runBytes + r * plan.runBytes + k % plan.runBytes;
}

// Stores at places in a window: edi sits 128 bytes into it, which signed
// 8-bit displacements reach 256 bytes of; a store further on first moves edi
// 256 bytes on, and finish() takes it back.
struct WindowStores {
    WideWriter &w;
    InstructionList pending;
    int32_t moved = 0;

    explicit WindowStores(WideWriter &writer) : w(writer) {}

    uint8_t at(uint32_t place) {
        while (static_cast<int32_t>(place) - kWindowMiddle - moved > 112) {
            flush();
            w.glue(addEdi(256));
            moved += 256;
        }
        return static_cast<uint8_t>(static_cast<int32_t>(place) - kWindowMiddle - moved);
    }
    void add(const Instruction &instruction) { pending << instruction; }
    void add(const InstructionList &list) { pending << list; }
    void flush() {
        w.list(pending);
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
            s.add(storeWhole(s.at(windowPlace(plan, 16 * j, 0)), r, rowStoresStream(plan)));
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
// longer take a lane store each;
// 8-byte runs are paired by sub-tile (qwords 0, 2 and 1, 3), so that each
// lane is one sub-tile's two rows, stored whole (streamed, too); 4-byte runs
// are paired the same way by dwords, a sub-tile's two rows a qword.
void storeConvertedRowPair(const WidePlan &plan, WindowStores &s) {
    const uint32_t registersPerRow = plan.targetBitsPerPixel / 8;
    // The high lanes' streaming stores go through the first register after
    // the row's: below the reduction's constants where there are any.
    const Xmm spare = kRegisters[registersPerRow < 4 ? registersPerRow : 7];
    for (uint32_t j = 0; j < registersPerRow; ++j) {
        const Xmm r = kRegisters[j];
        const bool streaming = rowStoresStream(plan);
        if (plan.runBytes >= 16) {
            s.add(storeLane(s.at(windowPlace(plan, 16 * j, 0)), r, false, streaming, spare));
            s.add(storeLane(s.at(windowPlace(plan, 16 * j, 1)), r, true, streaming, spare));
        } else if (plan.runBytes == 8) {
            s.add(vector::vpermq(r, r, 0xD8));
            s.add(storeLane(s.at(windowPlace(plan, 16 * j, 0)), r, false, streaming, spare));
            s.add(storeLane(s.at(windowPlace(plan, 16 * j + 8, 0)), r, true, streaming, spare));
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
void writeConversionLoads(const WidePlan &plan, WideWriter &w,
                          uint32_t sourceOffset) {
    const bool avx = plan.tier == hoxTier_AVX2;
    for (uint32_t lane = 0; lane < (avx ? 2u : 1u); ++lane) {
        InstructionList l;
        for (uint32_t k = 0; k < plan.sourceBitsPerPixel / 8; ++k) {
            const uint8_t disp = windowDisplacement(sourceOffset + 16 * k);
            l << (!avx ? load(kRegisters[k], disp)
                       : lane == 0 ? loadLowLane(kRegisters[k], disp)
                                   : loadHighLane(kRegisters[k], disp));
        }
        w.list(l);
        w.glue(addEsiEbx());
    }
}

void writeStages(const WidePlan &plan, WideWriter &w) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const bool sse41 = tierHasSse41Stages(plan.tier);
    InstructionList l;
    l << wide_stages::expansion(plan.expansion, sse41);
    if (keepsReductionConstants(plan))
        l << wide_stages::reductionAfterConstants(plan.reduction, sse41, 0, false);
    else
        l << wide_stages::reduction(plan.reduction, sse41);
    if (avx)
        w.list(fuseCopies(l));
    else
        w.list(l);
}

// The 8 rows of a conversion window whose source pixels start at
// [esi + sourceOffset] (esi 128 bytes into the tile's row, as edi into the
// window): a loop of 8 rows (SSE2) or 4 row pairs (AVX2), edi a row (or two)
// further each time and back at the end.
void writeConversionWindow(const WidePlan &plan, WideWriter &w,
                           uint32_t sourceOffset) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const uint32_t rowsAtOnce = avx ? 2 : 1;
    w.glue(pushEcx());
    w.glue(movEcx(8 / rowsAtOnce));
    const uint32_t rowStart = w.code.size;
    writeConversionLoads(plan, w, sourceOffset);
    writeStages(plan, w);
    WindowStores stores(w);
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

// The 8 rows of a conversion window of gathered rows (see gathersRows):
// steps of 16 / runBytes rows (under AVX2 twice as many, the second half in
// the high lanes), each row's part loaded a pitch further, written one after
// the other (a window is at most four steps). Each step's pieces are stored
// whole: for 4-byte runs register 0 is the sub-tile's rows of the step; for
// 8-byte runs registers 0 and 1 hold the step's two rows, and unpacking
// their qwords gives each sub-tile's two rows. Registers 2 and 3 are free
// after the stages of a 16-bit or 8-bit target.
void writeGatheredStep(const WidePlan &plan, WideWriter &w, uint32_t stepOffset) {
    const bool avx = plan.tier == hoxTier_AVX2;
    const uint32_t rows = gatheredRows(plan);
    const uint32_t partRegisters = gatheredRowPixels(plan) * plan.sourceBitsPerPixel / 8 / 16;
    for (uint32_t lane = 0; lane < (avx ? 2u : 1u); ++lane) {
        for (uint32_t row = 0; row < rows; ++row) {
            InstructionList l;
            for (uint32_t k = 0; k < partRegisters; ++k) {
                const Xmm r = kRegisters[row * partRegisters + k];
                const uint8_t disp = windowDisplacement(16 * k);
                l << (!avx ? load(r, disp) : lane == 0 ? loadLowLane(r, disp) : loadHighLane(r, disp));
            }
            w.list(l);
            w.glue(addEsiEbx());
        }
    }
    writeStages(plan, w);
    InstructionList l;
    Xmm pieces[2] = {xmm0, xmm0};  // in sub-tile order
    uint32_t pieceCount = 1;
    if (plan.runBytes == 8) {
        l << vector::movdqa(xmm2, xmm0) << vector::punpcklqdq(xmm2, xmm1)
          << vector::punpckhqdq(xmm0, xmm1);
        pieces[0] = xmm2;
        pieces[1] = xmm0;
        pieceCount = 2;
    }
    const Xmm spare = xmm3;  // for the high lanes' streaming stores
    for (uint32_t k = 0; k < pieceCount; ++k) {
        const uint8_t d = windowDisplacement(k * 8 * plan.runBytes + stepOffset);
        if (!avx)
            l << storeWhole(d, pieces[k], plan.streamingStores);
        else if (!plan.streamingStores)
            l << store(d, pieces[k]);
        else
            l << storeLane(d, pieces[k], false, true, spare)
              << storeLane(static_cast<uint8_t>(d + 16), pieces[k], true, true, spare);
    }
    w.list(avx ? fuseCopies(l) : l);
}

void writeGatheredConversionWindow(const WidePlan &plan, WideWriter &w) {
    const uint32_t stepRows = gatheredRows(plan) * (plan.tier == hoxTier_AVX2 ? 2 : 1);
    for (uint32_t step = 0; step < 8 / stepRows; ++step)
        writeGatheredStep(plan, w, step * stepRows * plan.runBytes);
}

// Runs shorter than 16 bytes: a group of 16 / runBytes source rows, 16 bytes
// of each (under AVX2 32, a lane per 16), loaded into xmm0.. and transposed
// so that each register holds one sub-tile's rows of the group.
// Returns the registers in sub-tile order.
struct Transposed {
    uint32_t count;
    Xmm registers[4];
};

InstructionList transposeGroup(uint32_t runBytes, Transposed *out) {
    InstructionList l;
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

// The 8 rows of a conversion window into short runs, grouped (see
// ShortRunStreaming): groups of 16 / runBytes rows, each row converted and
// its registers stored to scratch slots (edx, a row's registers apart), then
// each register's rows of the group loaded back a slot apart, transposed and
// streamed to the sub-tiles they hold. edi moves a group down per group and
// back at the end; edx is back where it was after each group.
void writeGroupedConversionWindow(const WidePlan &plan, WideWriter &w) {
    const uint32_t groupRows = 16 / plan.runBytes;
    const uint32_t registersPerRow = plan.targetBitsPerPixel / 8;  // 16 pixels a row
    const uint32_t rowSlotBytes = 16 * registersPerRow;
    w.glue(pushEcx());
    w.glue(movEcx(8 / groupRows));
    const uint32_t groupStart = w.code.size;
    w.glue(pushEcx());
    w.glue(movEcx(groupRows));
    const uint32_t rowStart = w.code.size;
    writeConversionLoads(plan, w, 0);
    writeStages(plan, w);
    w.glue(xchgEdiEdx());
    InstructionList aside;
    for (uint32_t j = 0; j < registersPerRow; ++j)
        aside << vector::store(windowDisplacement(16 * j), kRegisters[j]);
    w.list(aside);
    w.glue(addEdi(static_cast<int32_t>(rowSlotBytes)));
    w.glue(xchgEdiEdx());
    w.glue(decEcx());
    w.jnzBackTo(rowStart);
    w.glue(popEcx());
    w.glue(addEdx(-static_cast<int32_t>(groupRows * rowSlotBytes)));
    w.glue(xchgEsiEdx());
    WindowStores stores(w);
    for (uint32_t j = 0; j < registersPerRow; ++j) {
        InstructionList l;
        for (uint32_t i = 0; i < groupRows; ++i)
            l << vector::load(kRegisters[i], windowDisplacement(i * rowSlotBytes + 16 * j));
        Transposed t{};
        l << transposeGroup(plan.runBytes, &t);
        stores.add(l);
        for (uint32_t k = 0; k < t.count; ++k) {
            const uint32_t subTile = j * t.count + k;
            stores.add(vector::storeNonTemporal(stores.at(subTile * 8 * plan.runBytes), t.registers[k]));
        }
    }
    stores.finish();
    w.glue(xchgEsiEdx());
    w.glue(addEdi(static_cast<int32_t>(groupRows * plan.runBytes)));
    w.glue(decEcx());
    w.jnzBackTo(groupStart);
    w.glue(addEdi(-static_cast<int32_t>(8 * plan.runBytes)));
    w.glue(popEcx());
}

// The 8 rows of a window of short-run sub-tiles: per 16 bytes of source row
// (SSE2: two halves, esi restored between them; AVX2: both lanes at once),
// groups of rows loaded a pitch apart, transposed and stored whole.
void writeShortRunWindow(const WidePlan &plan, WideWriter &w,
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
            InstructionList l;
            for (uint32_t i = 0; i < groupRows; ++i) {
                l << load(kRegisters[i], static_cast<uint8_t>(sourceOffset + 16 * h));
                w.list(l);
                l = InstructionList{};
                w.glue(addEsiEbx());
            }
            Transposed t{};
            l << transposeGroup(plan.runBytes, &t);
            for (uint32_t j = 0; j < t.count; ++j) {
                const uint32_t rowsAt = g * groupRows * plan.runBytes;  // 16 g
                const uint32_t low = (h * perLane + j) * subTileBytes + rowsAt;
                if (avx) {
                    const uint32_t high = (perLane + j) * subTileBytes + rowsAt;
                    // xmm7 is never among the transposed rows.
                    l << storeLane(windowDisplacement(low), t.registers[j], false,
                                   plan.streamingStores, xmm7)
                      << storeLane(windowDisplacement(high), t.registers[j], true,
                                   plan.streamingStores, xmm7);
                } else {
                    l << storeWhole(windowDisplacement(low), t.registers[j], plan.streamingStores);
                }
            }
            w.list(avx ? fuseCopies(l) : l);
        }
    }
}

// 8- and 16-bit copies, whose windows are two sub-tiles of 16-byte runs
// (TILED_4K) or micro-tiles of 4- and 8-byte runs (TILED_2K, AVX2 only),
// store each window in address order, a cache line after the other, instead
// of a row of every sub-tile at a time: the store buffer then drains whole
// lines (and the streaming form fills one write-combining line at a time).
bool storesWindowLineByLine(const WidePlan &plan) {
    if (!plan.copy || plan.targetBitsPerPixel > 16) return false;
    return plan.runBytes == 16 || (plan.tier == hoxTier_AVX2 && plan.runBytes < 16);
}

// A window of two 128-byte sub-tiles of 16-byte runs, 32 bytes of each of
// its 8 source rows: 4 rows loaded at a time, then the two sub-tiles' lines
// of those rows one after the other. AVX2's ordinary form holds a row in a
// register and pairs two rows' lanes of a sub-tile into one 32-byte store;
// its streaming form moves 16 bytes a register (VEX.128 loads, vmovntdq of
// each), as the 128-bit tiers do, since lane moves ahead of vmovntdq
// measured slower.
void writeLineOrderedSubTileWindow(const WidePlan &plan, WideWriter &w, uint32_t sourceOffset) {
    const bool pairsLanes = plan.tier == hoxTier_AVX2 && !plan.streamingStores;
    const bool vex128 = plan.tier == hoxTier_AVX2 && plan.streamingStores;
    auto place = [](uint32_t subTile, uint32_t row) { return windowDisplacement(subTile * 128 + row * 16); };
    for (uint32_t half = 0; half < 2; ++half) {
        const uint32_t firstRow = 4 * half;
        for (uint32_t i = 0; i < 4; ++i) {
            InstructionList l;
            if (pairsLanes) {
                l << load(kRegisters[i], static_cast<uint8_t>(sourceOffset));
            } else {
                for (uint32_t k = 0; k < 2; ++k) {
                    const uint8_t from = static_cast<uint8_t>(sourceOffset + 16 * k);
                    l << (vex128 ? loadLowLane(kRegisters[2 * i + k], from) : load(kRegisters[2 * i + k], from));
                }
            }
            w.list(l);
            w.glue(addEsiEbx());
        }
        InstructionList l;
        for (uint32_t subTile = 0; subTile < 2; ++subTile) {
            if (pairsLanes) {
                const uint8_t lanes = subTile == 0 ? 0x20 : 0x31;  // both low lanes, or both high
                l << vector::vperm2i128(xmm4, xmm0, xmm1, lanes) << store(place(subTile, firstRow), xmm4)
                  << vector::vperm2i128(xmm5, xmm2, xmm3, lanes) << store(place(subTile, firstRow + 2), xmm5);
                continue;
            }
            for (uint32_t i = 0; i < 4; ++i) {
                const uint8_t at = place(subTile, firstRow + i);
                const Xmm r = kRegisters[2 * i + subTile];
                l << (vex128 ? vector::storeLowLaneNonTemporal(at, r) : storeWhole(at, r, plan.streamingStores));
            }
        }
        w.list(l);
    }
}

// AVX2: the micro-tiles of 4 pixels by 8 rows in a window (eight of 4-byte
// runs, or four of 8-byte runs), 32 bytes of each of its 8 source rows, in
// two halves of 16 source bytes: rows 0-3 into the low lanes and rows 4-7
// into the high lanes of four registers, so that in-lane shuffles gather
// whole micro-tiles, stored in address order (streamed a lane at a time).
// esi is taken back to the window's first row between halves.
void writeLineOrderedMicroTileWindow(const WidePlan &plan, WideWriter &w, uint32_t sourceOffset) {
    const bool streaming = plan.streamingStores;
    const uint32_t microTileBytes = 8 * plan.runBytes;
    const uint32_t perHalf = 16 / plan.runBytes;  // micro-tiles under 16 source bytes
    for (uint32_t half = 0; half < 2; ++half) {
        if (half > 0) {
            w.glue(popEsi());
            w.glue(pushEsi());
        }
        const uint8_t from = static_cast<uint8_t>(sourceOffset + 16 * half);
        for (uint32_t row = 0; row < 8; ++row) {
            InstructionList l;
            l << (row < 4 ? loadLowLane(kRegisters[row], from) : loadHighLane(kRegisters[row - 4], from));
            w.list(l);
            w.glue(addEsiEbx());
        }
        InstructionList l;
        auto storeAt = [&](uint32_t at, Xmm r) {
            // xmm7 is never among the registers stored.
            if (!streaming)
                l << store(windowDisplacement(at), r);
            else
                l << storeLane(windowDisplacement(at), r, false, true, xmm7)
                  << storeLane(windowDisplacement(at + 16), r, true, true, xmm7);
        };
        const uint32_t first = perHalf * half * microTileBytes;
        if (plan.runBytes == 4) {
            // A 4 x 4 dword transposition in each lane: one micro-tile a register.
            Transposed t{};
            l << transposeGroup(4, &t);
            for (uint32_t j = 0; j < t.count; ++j) storeAt(first + j * microTileBytes, t.registers[j]);
        } else {
            // Qword k of a lane is micro-tile k's row: rows 0, 1 | 4, 5 and
            // 2, 3 | 6, 7 of each micro-tile, then their lanes paired into
            // rows 0-3 and rows 4-7. The streaming form stores the lanes as
            // they are, in address order.
            l << vector::movdqa(xmm4, xmm0) << vector::punpcklqdq(xmm4, xmm1)  // micro-tile 0
              << vector::punpckhqdq(xmm0, xmm1)                                 // micro-tile 1
              << vector::movdqa(xmm5, xmm2) << vector::punpcklqdq(xmm5, xmm3)
              << vector::punpckhqdq(xmm2, xmm3);
            const Xmm pairs[2][2] = {{xmm4, xmm5}, {xmm0, xmm2}};
            for (uint32_t k = 0; k < 2; ++k) {
                const uint32_t at = first + k * microTileBytes;
                const Xmm rows01 = pairs[k][0], rows23 = pairs[k][1];
                if (!streaming) {
                    l << vector::vperm2i128(xmm1, rows01, rows23, 0x20) << store(windowDisplacement(at), xmm1)
                      << vector::vperm2i128(xmm3, rows01, rows23, 0x31) << store(windowDisplacement(at + 32), xmm3);
                } else {
                    l << storeLane(windowDisplacement(at), rows01, false, true, xmm7)
                      << storeLane(windowDisplacement(at + 16), rows23, false, true, xmm7)
                      << storeLane(windowDisplacement(at + 32), rows01, true, true, xmm7)
                      << storeLane(windowDisplacement(at + 48), rows23, true, true, xmm7);
                }
            }
        }
        w.list(fuseCopies(l));
    }
}

// One band of one tile of a copy: its windows one after the other, edi at
// the middle of the first and left at the middle of the one after the last.
void writeCopyBand(const WidePlan &plan, WideWriter &w) {
    const uint32_t windows = plan.columns * 8 * plan.runBytes / kWindowBytes;
    const uint32_t windowSourceBytes = plan.tileRowBytes / windows;
    for (uint32_t window = 0; window < windows; ++window) {
        w.glue(pushEsi());
        if (storesWindowLineByLine(plan) && plan.runBytes == 16) {
            writeLineOrderedSubTileWindow(plan, w, window * windowSourceBytes);
        } else if (storesWindowLineByLine(plan)) {
            writeLineOrderedMicroTileWindow(plan, w, window * windowSourceBytes);
        } else if (plan.runBytes < 16) {
            writeShortRunWindow(plan, w, window * windowSourceBytes);
        } else {
            for (uint32_t r = 0; r < 8; ++r) {
                w.list(tiledWindowRow(plan, window * windowSourceBytes, r));
                w.glue(addEsiEbx());
            }
        }
        w.glue(popEsi());
        w.glue(addEdi(static_cast<int32_t>(kWindowBytes)));
    }
}

// The same band of every tile of the row of tiles, then the next band: the
// source is then read 8 rows at a time from left to right, which the
// hardware's prefetch follows better than a tile's 32 or 64 rows at once.
// edx counts the bands; `band` writes one band of one tile.
template <typename Band>
void writeBandMajorLoop(const WidePlan &plan, WideWriter &w, Band band) {
    w.glue(movEdx(plan.bands));
    const uint32_t bandStart = w.code.size;
    w.glue(pushEcx());
    w.glue(pushEsi());
    w.glue(pushEdi());
    w.glue(pushEax());
    writeTileLoop(plan, w, TileCounter::Kept, band);
    w.glue(popEax());
    w.glue(popEdi());
    w.glue(popEsi());
    w.glue(popEcx());
    nextSourceBand(w);
    w.glue(addEdi(static_cast<int32_t>(plan.tileBytes / plan.bands)));
    w.glue(decEdx());
    w.jnzBackTo(bandStart);
}

// A copy band by band across the row of tiles.
void writeBandMajorCopy(const WidePlan &plan, WideWriter &w) {
    w.glue(addEdi(kWindowMiddle));
    writeBandMajorLoop(plan, w, [&] { writeCopyBand(plan, w); });
}

// One band of one tile of a conversion: its windows in a loop (the stages
// are long, and every window runs the same code a window further on both
// surfaces), edi left at the middle of the next band's first window.
void writeConversionBand(const WidePlan &plan, WideWriter &w, bool bounce) {
    const uint32_t windowBytes = conversionWindowBytes(plan);
    const uint32_t windows = plan.columns * 8 * plan.runBytes / windowBytes;
    const uint32_t windowSourceBytes = plan.tileRowBytes / windows;
    w.glue(pushEsi());
    w.glue(pushEcx());
    w.glue(movEcx(windows));
    const uint32_t windowStart = w.code.size;
    w.glue(pushEsi());
    if (bounce) w.glue(xchgEdiEdx());
    if (gathersRows(plan))
        writeGatheredConversionWindow(plan, w);
    else if (shortRunStreaming(plan) == ShortRunStreaming::Grouped)
        writeGroupedConversionWindow(plan, w);
    else
        writeConversionWindow(plan, w, 0);
    if (bounce) {
        w.glue(xchgEdiEdx());
        w.glue(xchgEsiEdx());
        streamBouncedWindow(plan, w);
        w.glue(xchgEsiEdx());
    }
    w.glue(popEsi());
    w.glue(addEsi(windowSourceBytes));
    w.glue(addEdi(static_cast<int32_t>(windowBytes)));
    w.glue(decEcx());
    w.jnzBackTo(windowStart);
    w.glue(popEcx());
    w.glue(popEsi());
}

// A conversion band by band across the row of tiles, as writeBandMajorCopy
// does it. Its runs are whole vectors or its rows gathered, so no window
// bounces and edx is free to count the bands. esi and edi sit 128 bytes into the tile's row and
// window throughout.
void writeBandMajorConversion(const WidePlan &plan, WideWriter &w) {
    w.glue(addEdi(kWindowMiddle));
    w.glue(addEsi(kWindowMiddle));
    writeBandMajorLoop(plan, w, [&] { writeConversionBand(plan, w, false); });
}
}  // namespace

// Tiles in target order: every band's sub-tiles one after the other, a
// 256-byte window of them at a time, its 8 rows gathered from 8 source rows
// a pitch apart.
void writeTiledRow(const WidePlan &plan, WideWriter &w) {
    if (keepsReductionConstants(plan))
        w.list(wide_stages::reductionConstants(plan.reduction, tierHasSse41Stages(plan.tier)));
    if (plan.bandMajor) {
        if (plan.copy)
            writeBandMajorCopy(plan, w);
        else
            writeBandMajorConversion(plan, w);
        return;
    }
    const bool bounce = bouncesWindows(plan), scratch = usesScratch(plan);
    if (scratch) reserveBounceWindow(w);
    writeTileLoop(plan, w, TileCounter::Saved, [&] {
        w.glue(addEdi(kWindowMiddle));
        if (!plan.copy) w.glue(addEsi(kWindowMiddle));  // a tile's row may be 256 source bytes
        w.glue(movEcx(plan.bands));
        const uint32_t bandStart = w.code.size;
        if (plan.copy)
            writeCopyBand(plan, w);
        else
            writeConversionBand(plan, w, bounce);
        nextSourceBand(w);
        w.glue(decEcx());
        w.jnzBackTo(bandStart);
    });
    if (scratch) releaseBounceWindow(w);
}


}  // namespace hox
