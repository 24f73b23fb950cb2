/*
 * HOX: pixel transfer for x86 hosts: 32-bit x86 processes, and (extension)
 * x86-64 processes on Linux (System V ABI) and Windows (x64 ABI).
 *
 * A host hands HOX one source rectangle and any number of target surfaces;
 * HOX writes the rectangle into every target, each in its own pixel format
 * and memory layout, optionally scaled and repeated.
 *
 * Every export uses the C calling convention (cdecl in 32-bit processes, the
 * system's one calling convention on x86-64) on both Windows and Linux, and
 * returns a hoxStatus.
 *
 * x86-64 (extension): the same declarations in their natural layout, so
 * pointers are 8 bytes: SurfaceDesc is 40 bytes, TargetRect 16 and
 * RawTransferRequest 104; the context record, statuses, exports and their
 * meaning are the same, and one request writes the same bytes in a 32-bit
 * and a 64-bit process. A host written for the 32-bit library compiles
 * unchanged as a 64-bit program.
 *
 * Rules for hosts:
 *  - Threads (extension: the original rule was one thread at a time). Any
 *    number of threads may call hoxSurface_RawTransfer,
 *    hoxSurface_ExplainTarget and hoxLibrary_GetInfo at the same time, with
 *    the one context; each transfer writes exactly the bytes it would write
 *    alone. The routine cache is shared: lookups take no lock, generation
 *    and eviction are serialised, and an evicted routine is released only
 *    once no transfer that may run it is in flight (then by the next
 *    transfer to end, the next routine made, or Terminate or Destroy,
 *    whichever comes first). hoxLibrary_GetInfo sums
 *    the counters of every thread (exact; a count may lag a transfer still
 *    in flight). What a host still must not do: let two threads write one
 *    surface at once, or write a surface that another thread's transfer
 *    reads (use a surface as a target of one thread while another thread's
 *    transfer uses it as source or target); change a request or its arrays
 *    while a transfer reads them.
 *  - Context calls and threads: Create, Destroy, Initialise and Terminate are
 *    serialised among themselves (of two concurrent Creates one gets the
 *    context, the other hoxStatus_ContextExists). A transfer neither reads
 *    the context nor waits for these calls: transfers in flight during a
 *    Terminate or Destroy finish unchanged, against the library state they
 *    started with. After Destroy returns the host must not pass that
 *    pointer again (from any thread). The thirteen unimplemented exports
 *    store 1 in the status word of whatever they are passed; called on one
 *    context from several threads they all store the same 1.
 *  - One context per process: hoxContext_Create refuses a second one
 *    (hoxStatus_ContextExists) until the first is destroyed.
 *  - Executable memory: generated routines are written into memory that is
 *    writable, then switched to read-execute before they run (never both at
 *    once). Where the system refuses such memory, the portable path serves
 *    every target and writes the same bytes, only slower.
 *  - Fields the library does not interpret must be 0: SurfaceDesc.variant
 *    (its low two bits select separate routine-cache entries), reserved1 and
 *    reserved2, and undefined target-flag bits.
 *  - Tiled surfaces (hoxTiling_Tiled2K, hoxTiling_Tiled4K) are addressed in
 *    columns and rows 0-2047 only. A target whose source or target rectangle
 *    (origin plus extent) reaches column or row 2048 of a tiled surface that
 *    is wider or taller than that is refused whole and left untouched
 *    (hoxRefusal_BeyondTiledLimit).
 */
#ifndef HOX_H
#define HOX_H

#if !(defined(__i386__) || defined(_M_IX86) || defined(__x86_64__) || defined(_M_X64))
#  error "hox.h: HOX is an x86 library; compile the host for i386 or x86-64."
#endif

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
   /* x86-64 has one calling convention, which compilers warn about naming. */
#  if defined(__x86_64__)
#    define HOX_CALL
#  else
#    define HOX_CALL __attribute__((cdecl))
#  endif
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
 * Byte-for-byte layouts shared with the host; all fields 32 bits but the
 * pointers, which are 64 bits in an x86-64 process (natural alignment, no
 * packing).
 */
/* A LINEAR pitch of 2^31 or more is a negative stride (sizes and offsets
 * wrap modulo 2^32; in an x86-64 process the pitch is sign-extended to a
 * row step of the same meaning): row r lies r rows before base, so a
 * bottom-up image is passed with base at its top row and
 * pitch = 0 - rowBytes. Its bounds are
 * the rows it really has, from its last row up to the end of its first (at
 * most 2^31 bytes). Tiled layouts and block formats have no negative stride:
 * such a surface is not served. */
typedef struct SurfaceDesc {
    uint32_t variant;   /* 0; low two bits select separate generated routines */
    uint32_t format;    /* a hoxFormat_ code */
    uint32_t tiling;    /* a hoxTiling_ value */
    uint8_t *base;      /* first byte of the surface (of its top row) */
    uint32_t height;    /* rows */
    uint32_t pitch;     /* bytes per row; width = pitch * 8 / bitsPerPixel
                         * (from the row length for a negative stride) */
    uint32_t reserved1; /* 0 */
    uint32_t reserved2; /* 0 */
} SurfaceDesc;

/* Where a target's pixels go. Every request has one result whatever path
 * serves it: hoxTargetFlag_PortableOnly, the system refusing executable
 * memory or a routine that cannot be made change the speed, never the bytes.
 * The paths differ in which origins they apply, and that stays:
 *
 *  path               taken when                       srcX/srcY   x/y
 *  generated routine  same-size, unscaled, whole       never       never
 *                     tiles, and every origin the      (0 where    (likewise)
 *                     portable path would apply is 0   applied)
 *                     (factors 1 for block formats),
 *                     no memory shared with the source
 *  portable unscaled  same-size, no repeats, no block  tiled       tiled
 *                     format, rectangles inside        source      target
 *  X8B8G8R8 to        both LINEAR, source pitch        no          yes
 *  A1R5G5B5           4 x srcWidth, height srcHeight,
 *                     same-size target inside
 *  portable general   everything else (scaled,         yes         yes
 *                     repeated, wrapped, blocks; it
 *                     samples block formats by the
 *                     factors even when not Scaled)
 *
 * "tiled source": the origin applies to a tiled surface, and a LINEAR one is
 * read or written from its first pixel on. On the general path a rectangle
 * larger than its surface whose area still fits wraps around the surface's
 * edges; writes land at trunc(x * scaleX), trunc(y * scaleY) of the
 * rectangle and are not clipped to its width and height, only to the
 * surface. A negative width or height counts by its magnitude. A target
 * sharing memory with the source is read and written unit by unit, each
 * unit read before the next is written. */

typedef struct TargetRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} TargetRect;

/* Scale factors: target pixels per source pixel, read for a target flagged
 * hoxTargetFlag_Scaled, and by the general path for any target (pass 1.0
 * when unscaled). A factor in (0, 1] samples the source: every
 * trunc(1 / factor)-th pixel is read and lands at trunc(x * factor). A
 * rectangle larger than the scaled source repeats it, up to 16 times in each
 * direction. Zero, negative and non-finite factors on a scaled target, and
 * factors that give the general walk no step (above 1 for single pixels),
 * leave the target untouched (hoxRefusal_ScaleFactors).
 *
 * The host's side of the contract, which no library can check: each of the
 * five arrays holds at least targetCount entries (they are not read when
 * targetCount is 0 and may then be null), and every surface's memory holds
 * its pitch x height bytes. */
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

/* Lifecycle. Pointers that are not what the host was given get a status and
 * touch no memory (extension: see hoxStatus_InvalidArgument below):
 * - Create with a null out pointer returns 3 and creates nothing;
 * - Destroy frees only the live context: a null pointer does nothing and
 *   returns 0; any other pointer, a second Destroy of the same one
 *   included, returns 3 and changes nothing;
 * - Initialise and Terminate of a pointer that is not the live context
 *   (null included) return 3.
 * Unloading the library releases every cached routine and its code.
 *
 * Create makes the process's one context in *out; hoxStatus_ContextExists
 * while another lives, hoxStatus_OutOfMemory without memory. */
HOX_API hoxStatus HOX_CALL hoxContext_Create(uint32_t ignored, hoxContext **out);
HOX_API hoxStatus HOX_CALL hoxContext_Destroy(hoxContext *context);
/* Initialise marks the context's component initialised (call it once after
 * Create); Terminate before Initialise stores and returns
 * hoxStatus_NotInitialised. Transfers work either way. */
HOX_API hoxStatus HOX_CALL hoxSurface_Component_Initialise(hoxContext *context);
HOX_API hoxStatus HOX_CALL hoxSurface_Component_Terminate(hoxContext *context);
/* Transfers the source rectangle into every target, in index order; always
 * returns 0 and reports nothing per target (hoxSurface_ExplainTarget says
 * what becomes of one). A refused target is left untouched; no byte outside
 * the targets' surfaces is written. */
HOX_API hoxStatus HOX_CALL hoxSurface_RawTransfer(hoxContext *context,
                                                  const RawTransferRequest *request);

/* Not supported: each stores 1 in the context's status and returns 1
 * (with a null context it stores nothing). Arguments after the context are
 * not read. */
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

/* ======================================================================
 * Extensions. Everything below is additive: hosts written for the
 * eighteen exports above never need it, and those exports behave the same
 * whether or not a host uses it.
 * ====================================================================== */

#define HOX_VERSION_MAJOR 0
#define HOX_VERSION_MINOR 3
#define HOX_VERSION_PATCH 0

/* Status of an extension call given a null pointer or an index out of
 * range, and of a lifecycle export given a pointer that is not the live
 * context (extension). */
enum { hoxStatus_InvalidArgument = 3 };

/* Code tiers of generated routines, from the narrowest: Portable, MMX,
 * SSE2, SSE4.1, AVX2. The values are not in that order (SSE4.1 came last):
 * compare tiers with hoxCodeTier_Rank, not by value. The library chooses the
 * highest one the processor supports, once per process; the environment
 * variable HOX_DISABLE (a comma-separated list of tier names: "avx2",
 * "sse41", "sse2", "mmx"; case and blanks around a name ignored, empty items
 * skipped, other words ignored and counted in
 * hoxLibraryInfo.disableWordsUnknown) switches a tier and every tier above
 * it off. The portable path's row functions follow the same tier (its AVX2
 * or SSE2 build with those tiers and SSE4.1, the plain build otherwise);
 * every tier writes the same bytes. */
typedef enum hoxCodeTier {
    hoxTier_Portable = 0, /* no generated routines: the portable path only */
    hoxTier_MMX      = 1,
    hoxTier_SSE2     = 2,
    hoxTier_AVX2     = 3,
    hoxTier_SSE41    = 4  /* extension: SSSE3 and SSE4.1 forms, 128-bit */
} hoxCodeTier;

/* Extension: the place of a tier value from the narrowest (Portable 0, MMX
 * 1, SSE2 2, SSE41 3, AVX2 4). A macro, so that every C compiler a host
 * builds with takes the header. */
#define hoxCodeTier_Rank(tier) \
    ((tier) == hoxTier_SSE41 ? 3 : (tier) == hoxTier_AVX2 ? 4 : (int)(tier))

/* What a transfer does with one target. */
typedef enum hoxTargetPath {
    hoxPath_Untouched        = 0, /* refused: not one byte of it is written */
    hoxPath_Routine          = 1, /* a generated routine writes all of it */
    hoxPath_RoutineAndPortable = 2, /* a routine writes the whole tiles, the
                                     * portable path the rest (LINEAR targets
                                     * whose rows are not whole tiles, on the
                                     * SSE2 and AVX2 tiers) */
    hoxPath_PortableUnscaled = 3, /* the portable same-size path */
    hoxPath_PortableGeneral  = 4  /* the portable path with scaling, repeats,
                                   * wrap-around and compressed blocks */
} hoxTargetPath;

/* Why a target is left untouched (hoxPath_Untouched), or hoxRefusal_None. */
typedef enum hoxRefusal {
    hoxRefusal_None               = 0,
    hoxRefusal_FormatPair         = 1, /* no conversion between the formats */
    hoxRefusal_NotAddressable     = 2, /* a surface cannot be addressed in its
                                        * layout (format, pitch or height) */
    hoxRefusal_RectangleDoesNotFit = 3, /* a rectangle reaches outside its
                                        * surface */
    hoxRefusal_ScaleFactors       = 4, /* scale factors unusable (zero,
                                        * negative, not finite, too small) */
    hoxRefusal_BeyondTiledLimit   = 5, /* a tiled rectangle reaches x or y
                                        * 2048 or more (see the rules above) */
    hoxRefusal_EmptyRectangle     = 6  /* nothing to write: a source width or
                                        * height of 0 */
} hoxRefusal;

/* Why no generated routine writes the whole target (hoxRoutineMiss_None when
 * one does). Distinct causes have distinct values; values may be added. */
typedef enum hoxRoutineMiss {
    hoxRoutineMiss_None               = 0,  /* a routine writes the whole target */
    hoxRoutineMiss_PortableOnly       = 1,  /* the target is flagged PortableOnly */
    hoxRoutineMiss_ScaledOrRepeated   = 2,  /* scaled, repeated or resized */
    hoxRoutineMiss_NotWholeTiles      = 3,  /* not whole tiles, and no split applies */
    hoxRoutineMiss_Origins            = 4,  /* an origin the portable path applies is not 0 */
    hoxRoutineMiss_BottomUp           = 5,  /* a surface with a negative row step */
    hoxRoutineMiss_SharedMemory       = 6,  /* target and source share bytes */
    hoxRoutineMiss_PairNotConverted   = 7,  /* no routine converts this pair and layout */
    hoxRoutineMiss_NoExecutableMemory = 8,  /* the system refused executable memory */
    hoxRoutineMiss_NoCodeTier         = 9,  /* no code tier (processor or HOX_DISABLE) */
    hoxRoutineMiss_PortableFaster     = 10, /* the portable path is the faster way */
    hoxRoutineMiss_Refused            = 11, /* the target is refused whole */
    hoxRoutineMiss_BlockFormat        = 12, /* a compressed-block surface */
    hoxRoutineMiss_SurfaceLayout      = 13, /* a surface the generated path cannot
                                             * address or walk (size, narrow tiled) */
    hoxRoutineMiss_GenerationFailed   = 14, /* planning or encoding the routine failed */
    hoxRoutineMiss_EdgesPortable      = 15  /* a routine writes the whole tiles, the
                                             * portable path the rows and columns
                                             * left over (hoxPath_RoutineAndPortable) */
} hoxRoutineMiss;

/* Versioned records: hoxTargetReport and hoxLibraryInfo begin with `size`,
 * which the host sets to sizeof the record as its hox.h declares it. The
 * library writes at most that many bytes (the first `size` bytes of its own
 * layout, whose members only ever grow at the end) and stores in `size` the
 * number of bytes it wrote: the smaller of the host's size and its own. So a
 * host built against an older header gets no byte written past its record,
 * and a host built against a newer one sees from `size` which members the
 * library filled. A size below 8 (the first two words) is refused with
 * hoxStatus_InvalidArgument and nothing is written. */

/* The answer of hoxSurface_ExplainTarget. */
typedef struct hoxTargetReport {
    uint32_t size;          /* in: sizeof(hoxTargetReport); out: bytes written */
    uint32_t path;          /* a hoxTargetPath */
    uint32_t tier;          /* the hoxCodeTier of the routine, when one serves */
    uint32_t refusal;       /* a hoxRefusal */
    uint32_t routineKey;    /* the target's 32-bit routine key */
    /* The key's fields, decoded. */
    uint32_t sourceFormatIndex; /* format indices: the codes' low byte */
    uint32_t targetFormatIndex;
    uint32_t sourceVariant;
    uint32_t targetVariant;
    uint32_t sourceTiling;
    uint32_t targetTiling;
    uint32_t alignedX;      /* both widths are whole tiles */
    uint32_t alignedY;      /* both heights are whole tiles */
    uint32_t repeatX;       /* repeat counts (1 for unscaled targets) */
    uint32_t repeatY;
    uint32_t routineMiss;   /* a hoxRoutineMiss: why no routine writes all of it */
} hoxTargetReport;

/* What the library is and what it has done in this process. */
typedef struct hoxLibraryInfo {
    uint32_t size;                   /* in: sizeof(hoxLibraryInfo); out: bytes written */
    uint32_t versionMajor;
    uint32_t versionMinor;
    uint32_t versionPatch;
    uint32_t codeTier;               /* the hoxCodeTier in use */
    uint32_t routinesGenerated;
    uint32_t generationFailures;
    uint32_t cacheHits;
    uint32_t targetsSeen;
    uint32_t targetsServedByRoutine; /* wholly or for their whole tiles */
    uint32_t targetsServedPortably;
    uint32_t targetsUntouched;
    uint32_t targetsPortableUnscaled; /* of targetsServedPortably: the unscaled path */
    uint32_t targetsPortableGeneral;  /* and the general path */
    /* What HOX_DISABLE said when the library read it (at first use). */
    uint32_t tiersSwitchedOff;       /* bit (1 << tier) for every hoxCodeTier it
                                      * switched off, whether or not the
                                      * processor has that tier */
    uint32_t disableWordsUnknown;    /* its words that name no tier (ignored) */
} hoxLibraryInfo;

/* A dry run of hoxSurface_RawTransfer for one target: writes nothing into
 * any surface and fills *report with what the transfer would do with
 * target `targetIndex`. Returns 0, or hoxStatus_InvalidArgument (and
 * writes nothing) for a null request or report, an index out of range or a
 * report->size below 8. The context is not read and may be null. */
HOX_API hoxStatus HOX_CALL hoxSurface_ExplainTarget(hoxContext *context,
                                                    const RawTransferRequest *request,
                                                    uint32_t targetIndex,
                                                    hoxTargetReport *report);

/* Names of values (extension): hoxLibrary_ValueName(kind, value) gives a
 * static, NUL-terminated name, or null for a kind or value the library does
 * not know. Formats are named by their code (0x200F -> "A8R8G8B8"; a code
 * with other upper bits than the catalogue's is unknown) and layouts as the
 * documentation writes them ("LINEAR", "TILED_2K", "TILED_4K"); paths,
 * tiers, refusals and routine misses by their constant's suffix
 * (hoxPath_PortableGeneral -> "PortableGeneral", hoxTier_SSE2 -> "SSE2"). */
typedef enum hoxValueKind {
    hoxName_Path        = 0, /* a hoxTargetPath */
    hoxName_Tier        = 1, /* a hoxCodeTier */
    hoxName_Refusal     = 2, /* a hoxRefusal */
    hoxName_RoutineMiss = 3, /* a hoxRoutineMiss */
    hoxName_Format      = 4, /* a hoxFormat_ code */
    hoxName_Tiling      = 5  /* a hoxTiling_ value */
} hoxValueKind;

HOX_API const char *HOX_CALL hoxLibrary_ValueName(uint32_t kind, uint32_t value);

/* Fills *info; returns 0, or hoxStatus_InvalidArgument (writing nothing)
 * for a null info or an info->size below 8. The counters run from the start
 * of the process (they wrap at 2^32). */
HOX_API hoxStatus HOX_CALL hoxLibrary_GetInfo(hoxLibraryInfo *info);

/* ---- Function-pointer types (extension) --------------------------------
 * For hosts that load the library at run time (LoadLibrary/GetProcAddress,
 * dlopen/dlsym): one type per export, named after it with the suffix _Fn. */
typedef hoxStatus (HOX_CALL *hoxContext_Create_Fn)(uint32_t ignored, hoxContext **out);
typedef hoxStatus (HOX_CALL *hoxContext_Destroy_Fn)(hoxContext *context);
typedef hoxStatus (HOX_CALL *hoxSurface_Component_Initialise_Fn)(hoxContext *context);
typedef hoxStatus (HOX_CALL *hoxSurface_Component_Terminate_Fn)(hoxContext *context);
typedef hoxStatus (HOX_CALL *hoxSurface_RawTransfer_Fn)(hoxContext *context,
                                                        const RawTransferRequest *request);
typedef hoxStatus (HOX_CALL *hoxSurface_Component_Flush_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_Component_GetStatistics_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_Create_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_Destroy_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_Flush_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_GetFlags_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_GetHeight_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_GetPixelFormat_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_GetStatistics_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_GetStride_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_GetTilingFormat_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_GetWidth_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_Transfer_Fn)(hoxContext *context, ...);
typedef hoxStatus (HOX_CALL *hoxSurface_ExplainTarget_Fn)(hoxContext *context,
                                                          const RawTransferRequest *request,
                                                          uint32_t targetIndex,
                                                          hoxTargetReport *report);
typedef hoxStatus (HOX_CALL *hoxLibrary_GetInfo_Fn)(hoxLibraryInfo *info);
typedef const char *(HOX_CALL *hoxLibrary_ValueName_Fn)(uint32_t kind, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* HOX_H */
