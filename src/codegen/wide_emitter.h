// The wide emitter: the machine code of a wide plan.
//
// A wide routine is entered with
//   esi = source, edi = target, ebx = source pitch, eax = target pitch,
//   ecx = target tiles per row (at least 1), edx = rows (at least 1)
// and converts `rows` rows of `ecx` tiles each, the next row starting a pitch
// further on both surfaces. It may change every general register but ebp and
// esp, the flags and the vector registers; AVX2 routines end with vzeroupper.
// A routine of 64-bit mode takes the same values in the 64-bit registers of
// the same numbers (pitches sign-extended), may change every register but
// rsp and rbp, and first loads r8 with the wide pool's address (its pool
// operands are offsets from r8). Both forms below hold in either mode.
//
// A LINEAR routine comes in two store forms. The ordinary one stores with
// unaligned moves. The streaming one stores every vector with a non-temporal
// store (movntdq) at a multiple of the vector's bytes (16 for SSE2, 32 for
// AVX2) from the start of its step, and every step is such a multiple long;
// it ends with sfence (before vzeroupper). It must only be entered with a
// target row start and a target pitch (when rows > 1) that are multiples of
// the vector's bytes: then every store it makes is aligned.
//
// A routine into a tiled layout (same-format copies of 8-, 16- and 32-bit
// pixels, and conversions into 8-, 16- and 32-bit targets, on surfaces whose
// tiles have their whole-tile layout) is entered with
//   esi = source at the first pixel of a row of tiles, edi = the unflipped
//   origin of its first target tile, ebx = source pitch, eax = the bank flip
//   of the first tile (TILED_4K: +4096 or 0; TILED_2K: 0), ecx = tiles in
//   the row (at least 1)
// and fills `ecx` consecutive tiles, tile k at edi + k * tile bytes + eax
// negated k times (the flip moves even tiles up and odd ones down). Most
// fill tile after tile; 8- and 16-bit TILED_4K copies, 8-bit TILED_2K
// copies and every conversion into TILED_4K fill the first band of 8 rows
// of every tile, then the next band (`bandMajor`), counting bands in edx. Its streaming form stores 16 bytes at a time with movntdq, under
// AVX2 VEX.128 vmovntdq a lane at a time, the high lane moved down first:
// tiles and runs lie at multiples of 16 from a base at a multiple of 16,
// not of 32. Conversions into runs shorter than 16 bytes (but AVX2's 8-byte
// runs, paired into lanes) convert each window into a scratch window on the
// stack first (esp lowered for it, edx pointing into it) and stream that
// out. It ends with sfence (before vzeroupper).
#pragma once

#include <cstdint>

#include "codegen/wide_plan.h"

namespace hox {

constexpr uint32_t kWideRoutineBufferSize = 4096;

// Writes the routine's bytes; returns their count, or 0 when they do not fit
// (or when the streaming form is asked of a plan that cannot keep its stores
// aligned).
uint32_t writeWideRoutineCode(const WidePlan &plan, uint8_t *out, uint32_t room);

}  // namespace hox
