// Loads the built shared library (libhox.so or HOX.dll) at run time and finds
// exports by name, as a host would.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hoxtest {

struct SharedLibrary {
    void *handle = nullptr;
};

inline SharedLibrary openHoxLibrary() {
    SharedLibrary library;
#if defined(_WIN32)
    // The DLL lies beside the test program, which LoadLibrary searches first.
    library.handle = reinterpret_cast<void *>(LoadLibraryA("HOX.dll"));
#else
    std::string path = std::string(HOX_BINARY_DIR) + "/libhox.so";
    library.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    return library;
}

inline void *findExport(const SharedLibrary &library, const char *name) {
#if defined(_WIN32)
    return reinterpret_cast<void *>(
        GetProcAddress(reinterpret_cast<HMODULE>(library.handle), name));
#else
    return dlsym(library.handle, name);
#endif
}

inline void closeHoxLibrary(SharedLibrary &library) {
    if (library.handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(library.handle));
#else
    dlclose(library.handle);
#endif
    library.handle = nullptr;
}

}  // namespace hoxtest
