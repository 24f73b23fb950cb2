/* The shared library's own translation unit: what loading and unloading do.
 * Loading runs nothing of HOX's; unloading releases the routine cache, so a
 * host that loads and unloads the library keeps no generated code of it. */
void hoxReleaseAtUnload(void);

#if defined(_WIN32)
#include <windows.h>

/* The C runtime's start-up code of a DLL calls _fpreset, an fninit, as the
 * DLL is attached: it would reset the x87 unit of the host thread that loads
 * HOX (precision, rounding, exception masks). HOX runs no floating-point
 * instruction and has nothing to reset; this one replaces the runtime's. */
void _fpreset(void) {}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    /* FreeLibrary passes a null `reserved`; at process exit the system
     * reclaims the memory itself, and other threads may be gone mid-call. */
    if (reason == DLL_PROCESS_DETACH && reserved == NULL) hoxReleaseAtUnload();
    return TRUE;
}
#else
__attribute__((destructor)) static void releaseAtUnload(void) { hoxReleaseAtUnload(); }
#endif
