// Runs hostile transfer requests over guarded memory and checks that the
// library kept to its side: status 0, no byte changed outside the targets'
// declared memory, the request and the source left alone, the context
// untouched and the x87 unit handed back clean.
//
// Every surface gets exactly its rows' bytes (pitch x height, or for a
// negative stride the rows below its base) between two no-access guard
// pages; the rest of its pages is canary. A target may share the source's or
// another target's memory. The source, the request record and
// its five arrays are read-only, each array exactly targetCount entries long
// and flush against a guard page, so a write to any of them or a read past
// their end faults at once.
#pragma once

#include <cstdint>
#include <string>

#include "hardening/hostile_request.h"
#include "hox.h"

namespace hoxtest {

struct CaseOutcome {
    bool ok = true;
    std::string failure;  // what went wrong, for the first check that failed
    uint32_t servedByRoutine = 0;  // targets a generated routine served
    uint32_t servedPortably = 0;   // targets handed to the portable path
    uint32_t crossChecked = 0;     // targets compared between the two paths
    uint32_t servedUnscaled = 0;   // of those, by the portable unscaled path
    uint32_t servedGeneral = 0;    // and by the portable general path
    uint32_t untouched = 0;        // targets left untouched
    uint32_t explained = 0;        // targets whose report was checked
};

// Builds the request over guarded memory, transfers and checks.
CaseOutcome runHostileCase(const HostileCase &c, hoxContext *context);

// Explains every target (a dry run that must write nothing and change no
// counter or cache entry), runs the case, and checks that the reports agree
// with it: targets reported untouched kept every byte, and the numbers served
// by routine, by each portable path and left untouched are those the
// transfer counted. Cases with random faults of executable memory, those
// that enter a path directly and those with a null request are only run, as
// by runHostileCase.
CaseOutcome checkExplanations(const HostileCase &c, hoxContext *context);

// For every target of the case that a generated routine serves, origins
// and factors as they are, transfers it alone once as routed and once
// portable-only, and checks that both wrote the same bytes wherever the
// portable path serves the pair.
CaseOutcome crossCheckPaths(const HostileCase &c, hoxContext *context);

// Runs the case with the driver's short way for plain LINEAR targets off and
// then on (after a run that leaves its routines cached) and checks that both
// wrote the same bytes into every target and counted the same. Adds the
// targets that took the short way to *takenShortWay. Cases with random
// faults of executable memory are skipped.
CaseOutcome crossCheckShortWay(const HostileCase &c, hoxContext *context, uint32_t *takenShortWay);

// Whether runs apply a case's floating-point settings (fpuPrecision,
// fpuTraps) around the call and check that the library raised no exception
// and wrote what it writes with the process's own settings. On unless a
// runner turns it off.
extern bool applyHostFpuSettings;
// With the settings applied, whether the unmasked exceptions are (else
// only the precision is).
extern bool applyHostFpuTraps;

// For a case with floating-point settings (when applied): runs it with them
// and with the process's own, and checks that every target got the same bytes.
CaseOutcome crossCheckFpuSettings(const HostileCase &c, hoxContext *context);

// Runs the case alone, then by two threads at once against the same
// context, each over its own copy of the surfaces, and checks that both
// wrote exactly the bytes of the run alone into every target and that the
// counters summed both runs. Cases with random faults of executable memory
// are skipped (the fault seam is the process's). Lifecycle calls are the
// caller's.
CaseOutcome crossCheckTwoThreads(const HostileCase &c, hoxContext *context);

// Makes the lifecycle calls of `calls` (LifecycleCall bits) and checks their
// statuses; *context is the live context before and after (a new one when
// the calls recreate it).
CaseOutcome runLifecycleCalls(uint8_t calls, hoxContext **context);

// Transfers a few fixed, friendly requests (generated path and portable path)
// and checks that both paths agree and that the bytes are the same as the
// first time this was called in the process: the library still serves
// correct transfers after whatever came before.
CaseOutcome checkReferenceTransfers(hoxContext *context);

}  // namespace hoxtest
