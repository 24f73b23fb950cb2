// The thirteen exports that are not supported are one function exported under
// thirteen names (aliases here on ELF; the module definition file on Windows).
// This file deliberately does not include hox.h, whose declarations of those
// names are variadic: under cdecl the caller cleans the stack, so a body that
// reads only the first argument serves every call.
#include <cstdint>

#if defined(_WIN32)
#  define HOX_UNSUPPORTED_VISIBILITY
#else
#  define HOX_UNSUPPORTED_VISIBILITY __attribute__((visibility("default")))
#endif
// x86-64 has one calling convention, in which the caller also cleans up.
#if defined(__i386__)
#  define HOX_UNSUPPORTED_CDECL __attribute__((cdecl))
#else
#  define HOX_UNSUPPORTED_CDECL
#endif

extern "C" {

// Stores 1 in the status word that the first argument points at (nothing
// for a null pointer).
int32_t HOX_UNSUPPORTED_CDECL hoxUnsupportedExport(int32_t *statusWord) {
    if (statusWord != nullptr) *statusWord = 1;
    return 1;
}

#if !defined(_WIN32)
#  define HOX_UNSUPPORTED_ALIAS(name) \
    HOX_UNSUPPORTED_VISIBILITY int32_t HOX_UNSUPPORTED_CDECL name(int32_t *) noexcept \
        __attribute__((alias("hoxUnsupportedExport")));
HOX_UNSUPPORTED_ALIAS(hoxSurface_Component_Flush)
HOX_UNSUPPORTED_ALIAS(hoxSurface_Component_GetStatistics)
HOX_UNSUPPORTED_ALIAS(hoxSurface_Create)
HOX_UNSUPPORTED_ALIAS(hoxSurface_Destroy)
HOX_UNSUPPORTED_ALIAS(hoxSurface_Flush)
HOX_UNSUPPORTED_ALIAS(hoxSurface_GetFlags)
HOX_UNSUPPORTED_ALIAS(hoxSurface_GetHeight)
HOX_UNSUPPORTED_ALIAS(hoxSurface_GetPixelFormat)
HOX_UNSUPPORTED_ALIAS(hoxSurface_GetStatistics)
HOX_UNSUPPORTED_ALIAS(hoxSurface_GetStride)
HOX_UNSUPPORTED_ALIAS(hoxSurface_GetTilingFormat)
HOX_UNSUPPORTED_ALIAS(hoxSurface_GetWidth)
HOX_UNSUPPORTED_ALIAS(hoxSurface_Transfer)
#endif

}  // extern "C"
