// The context record behind hoxContext and the process-wide context count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hox.h"

namespace hox {

// 184 bytes; only the fields below are given values. The unnamed words keep
// their initial values for the host's sake; the library never reads them.
struct ContextRecord {
    int32_t status;                 // 0
    uint8_t unnamedByte4;           // 4
    uint8_t undefined5[127];        // 5..131
    uint32_t unnamedWord132;        // 132
    uint8_t undefined136[24];       // 136..159
    uint32_t unnamedWord160;        // 160
    uint32_t unnamedWord164;        // 164
    uint32_t unnamedWord168;        // 168
    uint8_t undefined172[4];        // 172..175
    uint32_t unnamedWord176;        // 176
    uint32_t componentInitialised;  // 180
};

static_assert(sizeof(ContextRecord) == 184, "context record is 184 bytes");
static_assert(offsetof(ContextRecord, status) == 0, "status is the first word");
static_assert(offsetof(ContextRecord, unnamedByte4) == 4, "");
static_assert(offsetof(ContextRecord, unnamedWord132) == 132, "");
static_assert(offsetof(ContextRecord, unnamedWord160) == 160, "");
static_assert(offsetof(ContextRecord, unnamedWord164) == 164, "");
static_assert(offsetof(ContextRecord, unnamedWord168) == 168, "");
static_assert(offsetof(ContextRecord, unnamedWord176) == 176, "");
static_assert(offsetof(ContextRecord, componentInitialised) == 180, "");
static_assert(sizeof(hoxContext) == sizeof(ContextRecord), "public view has the same size");

constexpr uint32_t kContextWord168Initial = 98;

// Number of live contexts: 0 or 1. Create sets it to 1, Destroy of the live
// context subtracts 1.
extern int32_t contextCount;
// The context Create handed out and Destroy has not freed, or null.
extern hoxContext *liveContext;

inline ContextRecord *contextRecord(hoxContext *context) {
    return reinterpret_cast<ContextRecord *>(context);
}

}  // namespace hox
