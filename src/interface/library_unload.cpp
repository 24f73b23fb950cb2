// What unloading the shared library releases: every cached routine and the
// executable memory that holds it. Called by the library's own entry code
// (library_entry.c) as it is unloaded; a program that links the core
// directly never unloads it.
#include "transfer/routine_cache.h"
#include "transfer/transfer_threads.h"

extern "C" void hoxReleaseAtUnload(void) {
    hox::clearRoutineCache();
    hox::releaseThreadRecords();
}
