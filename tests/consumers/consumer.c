/* A host of the installed library, in C99: converts a 4 x 2 A8R8G8B8 image
 * into R5G6B5, checks every pixel, and asks the library what it did.
 * Built by find_package(HOX), by mingw against libhox.dll.a, and by
 * lld-link against HOX.lib (with HOX_CONSUMER_NO_CRT: no C runtime). */
#include <hox.h>

#ifndef HOX_CONSUMER_NO_CRT
#include <stdio.h>
#define REPORT(text) fputs(text "\n", stderr)
#else
#define REPORT(text) ((void)0)
#endif

static const uint32_t kArgb[8] = {
    0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u,
    0xFF0000FFu, 0x80123456u, 0x00F8FCF8u, 0xFF076543u,
};

static uint32_t toRgb565(uint32_t argb) {
    return ((argb >> 8) & 0xF800u) | ((argb >> 5) & 0x07E0u) | ((argb >> 3) & 0x001Fu);
}

/* 0 when every pixel is right, else a small number saying what failed. */
int hoxConsumerRun(void) {
    uint8_t source[8 * 4];
    uint8_t target[8 * 2];
    hoxContext *context = 0;
    SurfaceDesc targetDesc;
    TargetRect rect;
    float one = 1.0f;
    uint32_t flags = 0;
    RawTransferRequest request;
    hoxLibraryInfo info;
    hoxTargetReport report;
    int i;

    for (i = 0; i < 8; ++i) {
        source[4 * i + 0] = (uint8_t)kArgb[i];
        source[4 * i + 1] = (uint8_t)(kArgb[i] >> 8);
        source[4 * i + 2] = (uint8_t)(kArgb[i] >> 16);
        source[4 * i + 3] = (uint8_t)(kArgb[i] >> 24);
        target[2 * i] = target[2 * i + 1] = 0xEE;
    }
    if (hoxContext_Create(0, &context) != hoxStatus_Ok) { REPORT("no context"); return 1; }
    hoxSurface_Component_Initialise(context);

    request.source.variant = 0;
    request.source.format = hoxFormat_A8R8G8B8;
    request.source.tiling = hoxTiling_Linear;
    request.source.base = source;
    request.source.height = 2;
    request.source.pitch = 4 * 4;
    request.source.reserved1 = request.source.reserved2 = 0;
    targetDesc = request.source;
    targetDesc.format = hoxFormat_R5G6B5;
    targetDesc.base = target;
    targetDesc.pitch = 4 * 2;
    rect.x = rect.y = 0;
    rect.width = 4;
    rect.height = 2;
    request.srcX = request.srcY = 0;
    request.srcWidth = 4;
    request.srcHeight = 2;
    request.targetCount = 1;
    request.targets = &targetDesc;
    request.targetRects = &rect;
    request.scaleX = request.scaleY = &one;
    request.targetFlags = &flags;

    report.size = sizeof report;
    if (hoxSurface_ExplainTarget(context, &request, 0, &report) != hoxStatus_Ok) { REPORT("explain failed"); return 2; }
    if (report.path != hoxPath_PortableUnscaled) { REPORT("unexpected path"); return 3; }
    if (hoxSurface_RawTransfer(context, &request) != hoxStatus_Ok) { REPORT("transfer failed"); return 4; }
    for (i = 0; i < 8; ++i) {
        uint32_t got = (uint32_t)target[2 * i] | (uint32_t)target[2 * i + 1] << 8;
        if (got != toRgb565(kArgb[i])) { REPORT("wrong pixel"); return 5; }
    }
    info.size = sizeof info;
    if (hoxLibrary_GetInfo(&info) != hoxStatus_Ok || info.versionMajor != HOX_VERSION_MAJOR ||
        info.versionMinor != HOX_VERSION_MINOR || info.targetsServedPortably < 1) {
        REPORT("library info wrong");
        return 6;
    }
    hoxSurface_Component_Terminate(context);
    hoxContext_Destroy(context);
    return 0;
}

#ifndef HOX_CONSUMER_NO_CRT
int main(void) {
    int result = hoxConsumerRun();
    if (result == 0) puts("consumer: 8 pixels converted and checked");
    return result;
}
#else
/* No C runtime: the entry point calls the test and leaves the process. */
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
int _fltused = 0; /* the compiler's marker of floating-point use */
void __cdecl consumerEntry(void) { ExitProcess((unsigned int)hoxConsumerRun()); }
#endif
