// The context lifecycle exports: Create, Destroy, Initialise, Terminate.
#include <cstdlib>

#include "interface/context.h"

namespace hox {
int32_t contextCount = 0;
}  // namespace hox

using hox::ContextRecord;
using hox::contextCount;

namespace {

void setInitialFields(ContextRecord *record) {
    record->status = hoxStatus_Ok;
    record->unnamedByte4 = 0;
    record->unnamedWord132 = 0;
    record->unnamedWord160 = 0;
    record->unnamedWord164 = 0;
    record->unnamedWord168 = hox::kContextWord168Initial;
    record->unnamedWord176 = 0;
    record->componentInitialised = 0;
}

}  // namespace

extern "C" {

HOX_API hoxStatus HOX_CALL hoxContext_Create(uint32_t /*ignored*/, hoxContext **out) {
    auto *record = static_cast<ContextRecord *>(std::malloc(sizeof(ContextRecord)));
    if (record == nullptr) return hoxStatus_OutOfMemory;
    setInitialFields(record);
    if (contextCount != 0) {
        std::free(record);
        return hoxStatus_ContextExists;
    }
    contextCount = 1;
    *out = reinterpret_cast<hoxContext *>(record);
    return hoxStatus_Ok;
}

// A null context is not one that Create handed out; ignoring it keeps the
// count from going negative, which would let a second context exist.
HOX_API hoxStatus HOX_CALL hoxContext_Destroy(hoxContext *context) {
    if (context == nullptr) return hoxStatus_Ok;
    std::free(context);
    contextCount -= 1;
    return hoxStatus_Ok;
}

HOX_API hoxStatus HOX_CALL hoxSurface_Component_Initialise(hoxContext *context) {
    ContextRecord *record = hox::contextRecord(context);
    if (record->componentInitialised == 0) record->componentInitialised = 1;
    return hoxStatus_Ok;
}

HOX_API hoxStatus HOX_CALL hoxSurface_Component_Terminate(hoxContext *context) {
    ContextRecord *record = hox::contextRecord(context);
    if (record->componentInitialised == 0) {
        record->status = hoxStatus_NotInitialised;
        return hoxStatus_NotInitialised;
    }
    return hoxStatus_Ok;
}

}  // extern "C"
