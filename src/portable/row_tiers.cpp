// Which build of the row functions a process uses, and the lookup of a row
// function for a pair of format codes.
#include "format/pixel_format.h"
#include "portable/row_functions.h"

namespace hox {

const RowConverterTable &rowConverters(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return rowConvertersAvx2;
        case kRowTierSse41: return rowConvertersSse41;
        case kRowTierSse2: return rowConvertersSse2;
        default: return rowConvertersPlain;
    }
}

const RowGatherTable &rowGathers(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return rowGathersAvx2;
        case kRowTierSse41: return rowGathersSse41;
        case kRowTierSse2: return rowGathersSse2;
        default: return rowGathersPlain;
    }
}

const RunCopierTable &runCopiers(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return runCopiersAvx2;
        case kRowTierSse41: return runCopiersSse41;
        case kRowTierSse2: return runCopiersSse2;
        default: return runCopiersPlain;
    }
}

RowTier rowTierForCodeTier(hoxCodeTier tier) {
    switch (tier) {
        case hoxTier_AVX2: return kRowTierAvx2;
        case hoxTier_SSE41: return kRowTierSse41;
        case hoxTier_SSE2: return kRowTierSse2;
        default: return kRowTierPlain;
    }
}

RowConverter rowConverterFor(PixelFormat source, PixelFormat target, RowTier tier) {
    // Fields the index's own: the row functions read and write the pixel
    // sizes of the indices.
    if (source == target || !isCatalogueCode(codeFields(source)) || !isCatalogueCode(codeFields(target)))
        return nullptr;
    if (blockKind(source) != 0 || blockKind(target) != 0) return nullptr;
    if (formatIndex(target) >= kConverterTableColumns) return nullptr;
    return rowConverters(tier).cells[formatIndex(source) * kConverterTableColumns + formatIndex(target)];
}

}  // namespace hox
