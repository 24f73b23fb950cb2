/*
 * HOX: pixel transfer for 32-bit x86 hosts.
 *
 * A host hands HOX one source rectangle and any number of target surfaces;
 * HOX writes the rectangle into every target, each in its own pixel format
 * and memory layout, optionally scaled and repeated.
 *
 * Every export uses the C calling convention (cdecl) on both Windows and
 * Linux, and returns a hoxStatus. Call the library from one thread at a time.
 */
#ifndef HOX_H
#define HOX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
   /* The DLL's exports are listed by name in its module definition file;
    * HOX_STATIC is for programs that link the library's objects directly. */
#  if defined(HOX_BUILDING_LIBRARY) || defined(HOX_STATIC)
#    define HOX_API
#  else
#    define HOX_API __declspec(dllimport)
#  endif
#  define HOX_CALL __cdecl
#else
#  if defined(HOX_BUILDING_LIBRARY)
#    define HOX_API __attribute__((visibility("default")))
#  else
#    define HOX_API
#  endif
#  define HOX_CALL __attribute__((cdecl))
#endif

/* ---- Status codes ---------------------------------------------------- */

typedef int32_t hoxStatus;

enum {
    hoxStatus_Ok             = 0,  /* success */
    hoxStatus_NotSupported   = 1,  /* operation not supported */
    hoxStatus_OutOfMemory    = 2,  /* no memory for the context */
    hoxStatus_Unsupported    = 4,  /* internal: combination not handled */
    hoxStatus_ContextExists  = 5,  /* a context already exists */
    hoxStatus_NotInitialised = 19, /* Terminate before Initialise */
    hoxStatus_CannotTransfer = 20, /* internal: target cannot be served */
    hoxStatus_BufferFull     = 22  /* internal: routine too large */
};

/* ---- Target flags ---------------------------------------------------- */

enum {
    hoxTargetFlag_Scaled       = 1u, /* derive repeats from scaleX/scaleY */
    hoxTargetFlag_PortableOnly = 2u  /* never use a generated routine */
};

/* ---- Memory layouts (SurfaceDesc.tiling) ----------------------------- */

enum {
    hoxTiling_Linear  = 0, /* row-major */
    hoxTiling_Tiled2K = 1, /* tiles of 2048 bytes */
    hoxTiling_Tiled4K = 2  /* tiles of 4096 bytes */
};

/* ---- Pixel format codes ---------------------------------------------
 * code = blockKind << 16 | bitsPerPixel << 8 | formatIndex.
 * Channel layouts are given from the most significant bit down; pixels are
 * little-endian integers of bitsPerPixel / 8 bytes.
 */
enum {
    hoxFormat_BLOCK64_A   = 0x10400, /* 4x4 pixels in 8 bytes */
    hoxFormat_BLOCK64_B   = 0x10401, /* 4x4 pixels in 8 bytes */
    hoxFormat_RAW8        = 0x0802,  /* 8 uninterpreted bits */
    hoxFormat_L8          = 0x0803,  /* L */
    hoxFormat_L4A4        = 0x0804,  /* L 7-4, A 3-0 */
    hoxFormat_L8_B        = 0x0805,  /* L, as L8 */
    hoxFormat_A8          = 0x0806,  /* A; colour reads as white */
    hoxFormat_BLOCK128_A  = 0x20807, /* 4x4 pixels in 16 bytes */
    hoxFormat_BLOCK128_B  = 0x20808, /* 4x4 pixels in 16 bytes */
    hoxFormat_BLOCK128_C  = 0x20809, /* 4x4 pixels in 16 bytes, two halves */
    hoxFormat_R5G6B5      = 0x100A,
    hoxFormat_A1R5G5B5    = 0x100B,
    hoxFormat_A4R4G4B4    = 0x100C,
    hoxFormat_RAW16       = 0x100D,  /* conversions into it write 0 */
    hoxFormat_B8G8R8      = 0x180E,  /* memory bytes R, G, B */
    hoxFormat_A8R8G8B8    = 0x200F,  /* memory bytes B, G, R, A */
    hoxFormat_A8B8G8R8    = 0x2010,  /* memory bytes R, G, B, A */
    hoxFormat_RAW32_A     = 0x2011,
    hoxFormat_RAW32_B     = 0x2012,
    hoxFormat_R8G8B8A8    = 0x2013,  /* memory bytes A, B, G, R */
    hoxFormat_X8B8G8R8    = 0x2014,  /* memory bytes R, G, B, X */
    /* LUM_ALPHA16: A in bits 15-8, L in bits 7-0, so memory bytes L, A.
     * Every conversion into and out of this format uses that order. */
    hoxFormat_LUM_ALPHA16 = 0x1015
};

/* ---- Request records --------------------------------------------------
 * Byte-for-byte layouts shared with the host; all fields 32 bits.
 */
typedef struct SurfaceDesc {
    uint32_t variant;   /* low two bits select separate generated routines */
    uint32_t format;    /* a hoxFormat_ code */
    uint32_t tiling;    /* a hoxTiling_ value */
    uint8_t *base;      /* first byte of the surface */
    uint32_t height;    /* rows */
    uint32_t pitch;     /* bytes per row; width = pitch * 8 / bitsPerPixel */
    uint32_t reserved1;
    uint32_t reserved2;
} SurfaceDesc;

typedef struct TargetRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} TargetRect;

typedef struct RawTransferRequest {
    SurfaceDesc source;
    uint32_t srcX;
    uint32_t srcY;
    uint32_t srcWidth;
    uint32_t srcHeight;
    uint32_t targetCount;
    const SurfaceDesc *targets;     /* targetCount entries */
    const TargetRect *targetRects;  /* targetCount entries */
    const float *scaleX;            /* target pixels per source pixel */
    const float *scaleY;
    const uint32_t *targetFlags;    /* hoxTargetFlag_ bits */
} RawTransferRequest;

/* The context: 184 bytes, created by hoxContext_Create. Its first word is
 * the status that failing exports store; the rest is private. */
typedef struct hoxContext {
    hoxStatus status;
    uint8_t opaque[180];
} hoxContext;

/* ---- Exports ---------------------------------------------------------- */

HOX_API hoxStatus HOX_CALL hoxContext_Create(uint32_t ignored, hoxContext **out);
/* Destroy on a null pointer does nothing and returns 0. */
HOX_API hoxStatus HOX_CALL hoxContext_Destroy(hoxContext *context);
HOX_API hoxStatus HOX_CALL hoxSurface_Component_Initialise(hoxContext *context);
HOX_API hoxStatus HOX_CALL hoxSurface_Component_Terminate(hoxContext *context);
/* Transfers the source rectangle into every target; always returns 0. */
HOX_API hoxStatus HOX_CALL hoxSurface_RawTransfer(hoxContext *context,
                                                  const RawTransferRequest *request);

/* Not supported: each stores 1 in the context's status and returns 1.
 * Arguments after the context are not read. */
HOX_API hoxStatus HOX_CALL hoxSurface_Component_Flush(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_Component_GetStatistics(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_Create(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_Destroy(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_Flush(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_GetFlags(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_GetHeight(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_GetPixelFormat(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_GetStatistics(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_GetStride(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_GetTilingFormat(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_GetWidth(hoxContext *context, ...);
HOX_API hoxStatus HOX_CALL hoxSurface_Transfer(hoxContext *context, ...);

#ifdef __cplusplus
}
#endif

#endif /* HOX_H */
