// For the declarations of the library's own variables that every transfer
// reads: declared hidden, a shared library reaches them directly (one load)
// rather than through its global offset table. Windows builds need nothing.
#pragma once

#if defined(_WIN32)
#define HOX_LOCAL_DATA
#else
#define HOX_LOCAL_DATA __attribute__((visibility("hidden")))
#endif
