// What the shared routine cache needs of the operating system beyond memory:
// a call when a thread ends, and a barrier that every thread of the process
// takes part in.
#pragma once

namespace hox {

using ThreadEndCall = void (*)(void *value);

// Arranges for `call(value)` to run when the calling thread ends. The first
// call fixes `call` for every thread; the caller serialises it with the others.
// Returns false when the system keeps no such call (the value is then
// never handed back).
bool callAtThreadEnd(ThreadEndCall call, void *value);

// Forgets every pending thread-end call, before the library is unloaded (a
// call into unloaded code would crash the ending thread).
void forgetThreadEndCalls();

// Makes every thread of the process execute a full memory barrier before it
// returns, so that whatever any thread stored before that point is visible
// to the caller. Returns false when the system offers no such barrier; the
// caller then needs each reader to fence for itself.
bool processWideBarrier();

// Whether processWideBarrier works here; asked once before the first reader
// announces itself (on Linux the process must register for it first).
bool prepareProcessWideBarrier();

}  // namespace hox
