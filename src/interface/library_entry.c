/* The shared library's own translation unit: what loading and unloading do.
 * Loading runs nothing of HOX's; unloading releases the routine cache, so a
 * host that loads and unloads the library keeps no generated code of it. */
void hoxReleaseAtUnload(void);

#if defined(_WIN32)
#include <windows.h>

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
