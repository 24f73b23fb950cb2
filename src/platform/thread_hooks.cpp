#include "platform/thread_hooks.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace hox {

#if defined(_WIN32)

namespace {
DWORD gEndSlot = FLS_OUT_OF_INDEXES;
ThreadEndCall gEndCall = nullptr;

void WINAPI onFiberStorageEnd(void *value) {
    if (value != nullptr && gEndCall != nullptr) gEndCall(value);
}
}  // namespace

bool callAtThreadEnd(ThreadEndCall call, void *value) {
    if (gEndSlot == FLS_OUT_OF_INDEXES) {
        gEndCall = call;
        gEndSlot = FlsAlloc(onFiberStorageEnd);
        if (gEndSlot == FLS_OUT_OF_INDEXES) return false;
    }
    return FlsSetValue(gEndSlot, value) != 0;
}

void forgetThreadEndCalls() {
    if (gEndSlot == FLS_OUT_OF_INDEXES) return;
    // FlsFree runs the call for the values still set; unloading goes on to
    // release what they point at, so none is needed any more.
    gEndCall = nullptr;
    FlsFree(gEndSlot);
    gEndSlot = FLS_OUT_OF_INDEXES;
}

bool prepareProcessWideBarrier() { return true; }

bool processWideBarrier() {
    FlushProcessWriteBuffers();
    return true;
}

#else

namespace {
pthread_key_t gEndKey;
bool gEndKeyMade = false;
bool gBarrierRegistered = false;
}  // namespace

bool callAtThreadEnd(ThreadEndCall call, void *value) {
    if (!gEndKeyMade) {
        if (pthread_key_create(&gEndKey, call) != 0) return false;
        gEndKeyMade = true;
    }
    return pthread_setspecific(gEndKey, value) == 0;
}

void forgetThreadEndCalls() {
    if (!gEndKeyMade) return;
    pthread_key_delete(gEndKey);
    gEndKeyMade = false;
}

// The expedited private barrier interrupts only the processors that run
// threads of this process, and is refused until the process registers.
bool prepareProcessWideBarrier() {
    if (!gBarrierRegistered)
        gBarrierRegistered = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return gBarrierRegistered;
}

bool processWideBarrier() {
    return gBarrierRegistered && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

#endif

}  // namespace hox
