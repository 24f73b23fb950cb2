/* A Windows host that loads HOX.dll at run time and finds every export it
 * uses by name, through the function-pointer types of hox.h. */
#include <windows.h>

#include <stdio.h>

#include <hox.h>

/* Needs a local named library in scope. The step through void (*)(void) turns GetProcAddress's
   generic pointer into the wanted type without a mismatched-cast warning, and a name not found
   stays null. */
#define FIND(type, name) ((type)(void (*)(void))GetProcAddress(library, name))

int main(void) {
    HMODULE library = LoadLibraryA("HOX.dll");
    hoxContext_Create_Fn create;
    hoxContext_Destroy_Fn destroy;
    hoxSurface_RawTransfer_Fn transfer;
    hoxLibrary_GetInfo_Fn getInfo;
    hoxContext *context = 0;
    uint8_t source[4] = {0x10, 0x80, 0xF0, 0xFF}, target[4 * 4];
    /* Filled by position, so the values must keep the field order of SurfaceDesc: height 1, then a
       pitch of 16 bytes for 4 pixels of 4 bytes. */
    SurfaceDesc targetDesc = {0, hoxFormat_A8R8G8B8, hoxTiling_Linear, target, 1, 16, 0, 0};
    TargetRect rect = {0, 0, 4, 1};
    float one = 1.0f;
    uint32_t flags = 0;
    RawTransferRequest request;
    hoxLibraryInfo info;
    int i;

    if (library == 0) { fputs("HOX.dll not loaded\n", stderr); return 1; }
    create = FIND(hoxContext_Create_Fn, "hoxContext_Create");
    destroy = FIND(hoxContext_Destroy_Fn, "hoxContext_Destroy");
    transfer = FIND(hoxSurface_RawTransfer_Fn, "hoxSurface_RawTransfer");
    getInfo = FIND(hoxLibrary_GetInfo_Fn, "hoxLibrary_GetInfo");
    /* Checked before the first call, since calling through a null pointer would crash instead of
       returning 2. */
    if (!create || !destroy || !transfer || !getInfo) { fputs("an export is missing\n", stderr); return 2; }

    request.source.variant = 0;
    request.source.format = hoxFormat_L8;
    request.source.tiling = hoxTiling_Linear;
    request.source.base = source;
    request.source.height = 1;
    request.source.pitch = 4;
    request.source.reserved1 = request.source.reserved2 = 0;
    request.srcX = request.srcY = 0;
    request.srcWidth = 4;
    request.srcHeight = 1;
    request.targetCount = 1;
    request.targets = &targetDesc;
    request.targetRects = &rect;
    request.scaleX = request.scaleY = &one;
    request.targetFlags = &flags;
    if (create(0, &context) != hoxStatus_Ok) return 3;
    if (transfer(context, &request) != hoxStatus_Ok) return 4;
    /* Each L8 byte must appear in all three colour bytes with alpha 0xFF: source 0x80 gives 80 80
       80 FF. */
    for (i = 0; i < 4; ++i) {
        if (target[4 * i] != source[i] || target[4 * i + 1] != source[i] || target[4 * i + 2] != source[i] ||
            target[4 * i + 3] != 0xFF) {
            fprintf(stderr, "pixel %d wrong\n", i);
            return 5;
        }
    }
    info.size = sizeof info;
    if (getInfo(&info) != hoxStatus_Ok || info.versionMajor != HOX_VERSION_MAJOR) return 6;
    /* Must come before FreeLibrary: destroy points into the DLL's code, which may be unmapped once
       the library is released. */
    destroy(context);
    FreeLibrary(library);
    puts("consumer (LoadLibrary): 4 pixels converted and checked");
    return 0;
}
