/*
 * Accepts a tiled target only if its address fields describe one contiguous tile of 8-row bands,
 * each band a row of sub-tiles, with no gaps.
 */
#include "codegen/wide_eligibility.h"

namespace hox {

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
    // A 32 by 32 tile of 4-byte pixels in 4-pixel runs has 8 columns and 4 bands: sub-tiles of 128
    // bytes, bands of 1024, 4096 in all.
    const uint32_t columns = a.tileWidth / a.runPixels, bands = a.tileHeight / 8;
    if (a.upperXShift != a.log2RunPixels || a.upperXMask != columns - 1) return false;
    if ((1u << a.upperXPosition) != a.runStep) return false;
    if (a.upperYShift != 3 || a.upperYMask != bands - 1 ||
        (1u << a.upperYPosition) != columns * a.runStep)
        return false;
    if (a.bankFlip && (a.tilesPerRow & 1u) != 0) return false;
    // Zero is ruled out first, so the subtraction cannot wrap; a mask of 7 admits up to 8 tiles.
    return tilesAcross >= 1 && tilesAcross - 1 <= a.tileXMask;
}

}  // namespace hox
