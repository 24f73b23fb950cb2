// Which build of the row functions a process uses, and the lookup of a row
// function for a pair of format codes.
#include "format/pixel_format.h"
#include "platform/cpu_features.h"
#include "portable/row_functions.h"

namespace hox {

namespace {

// Natural pixel size of a code's index matches its size field.
bool sizeFieldIsNatural(PixelFormat code) {
    return isKnownFormat(code) && bitsPerPixel(code) == kFormatCatalogue[formatIndex(code)].bitsPerPixel;
}

}  // namespace

const RowConverterTable &rowConverters(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return rowConvertersAvx2;
        case kRowTierSse2: return rowConvertersSse2;
        default: return rowConvertersPlain;
    }
}

const RowGatherTable &rowGathers(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return rowGathersAvx2;
        case kRowTierSse2: return rowGathersSse2;
        default: return rowGathersPlain;
    }
}

const RunCopierTable &runCopiers(RowTier tier) {
    switch (tier) {
        case kRowTierAvx2: return runCopiersAvx2;
        case kRowTierSse2: return runCopiersSse2;
        default: return runCopiersPlain;
    }
}

RowTier rowTierForCodeTier(hoxCodeTier tier) {
    switch (tier) {
        case hoxTier_AVX2: return kRowTierAvx2;
        case hoxTier_SSE2: return kRowTierSse2;
        default: return kRowTierPlain;
    }
}

bool rowTierSupported(RowTier tier) { return tier <= rowTierForCodeTier(supportedRowCodeTier()); }

RowTier chosenRowTier() { return rowTierForCodeTier(activeRowCodeTier()); }

RowConverter rowConverterFor(PixelFormat source, PixelFormat target, RowTier tier) {
    if (source == target || !sizeFieldIsNatural(source) || !sizeFieldIsNatural(target)) return nullptr;
    if (blockKind(source) != 0 || blockKind(target) != 0) return nullptr;
    if (formatIndex(target) >= kConverterTableColumns) return nullptr;
    return rowConverters(tier).cells[formatIndex(source) * kConverterTableColumns + formatIndex(target)];
}

}  // namespace hox
