// The general path's scaled, repeated and wrapped transfers of single
// pixels, by maps: which source column lands in which target column (and
// row in row), computed once per target with the walk's own arithmetic; then
// every target row is a gather along the column map, one row conversion and
// a copy of whole runs into the target.
//
// The maps keep the walk's results: a target pixel that several source
// pixels reach keeps the one the walk writes last. The walk visits source
// rows, then source units, then repetitions; the pixels a target column
// receives depend only on the column and those a row receives only on the
// row, so the last write to (column, row) is that of the last source unit
// the walk lands on the column and the last source row it lands on the row.
#pragma once

#include <cstdint>

#include "format/exact_scale.h"
#include "format/pixel_format.h"
#include "format/surface_addressing.h"
#include "format/tile_geometry.h"
#include "portable/converter_table.h"
#include "portable/row_functions.h"

namespace hox {

// A coordinate of a rectangle on its surface: reduced modulo the surface's
// size when wrapped (the sum taken in 32 bits), otherwise checked against it.
// Returns false for a coordinate outside an unwrapped surface.
inline bool surfaceCoordinate(int64_t position, int64_t origin, bool wrapped, uint32_t size, uint32_t *out) {
    if (wrapped) {
        *out = (static_cast<uint32_t>(position) + static_cast<uint32_t>(origin)) % size;
        return true;
    }
    const int64_t c = position + origin;
    if (c < 0 || c >= static_cast<int64_t>(size)) return false;
    *out = static_cast<uint32_t>(c);
    return true;
}

// One surface as the maps see it.
struct MapSurface {
    uint8_t *base;
    SurfaceAddressing addressing;
    bool wrapped;     // coordinates taken modulo the surface's width and height
    int64_t originX;  // rectangle origin on the surface
    int64_t originY;
};

struct MapTransfer {
    MapSurface source;
    MapSurface target;
    uint32_t srcWidth;
    uint32_t srcHeight;
    uint32_t xStep;  // source pixels between visited units, at least 1
    uint32_t yStep;
    uint32_t xRep;   // repetitions of the source across and down the target
    uint32_t yRep;
    ScaleFactor scaleX;
    ScaleFactor scaleY;
    PixelConverter converter;  // null when the codes are equal (a copy)
    RowTier rowTier;           // whose gathers and row functions to use
};

enum class MapOutcome {
    Done,       // every pixel written
    NotServed,  // nothing written: the unit walk must serve the target
};

// Serves the target by maps, or declines before writing anything: block or
// grouped units (the caller checks), surfaces sharing bytes (their order of
// reads and writes is the walk's), surfaces whose pixels the maps cannot
// prove to lie inside their bytes, and maps too large to hold.
MapOutcome transferByMaps(const MapTransfer &transfer);

}  // namespace hox
