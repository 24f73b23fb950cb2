// libFuzzer target: every input decodes to a transfer request, hostile or
// not (tests/hardening/hostile_request.h), which runs over guarded memory
// with the checks of tests/hardening/hostile_transfer.h, after the lifecycle
// calls the input asks for. Every target a routine served is transferred
// again portable-only and the bytes compared. Every so often a few friendly
// reference requests check that the library still serves correct transfers
// after what came before. With HOX_FUZZ_THREADS=2 every input is also run
// by two threads at once against the one context and compared with its run
// alone. At exit it prints what was tried.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <unistd.h>

#include "hardening/hostile_request.h"
#include "hardening/hostile_transfer.h"
#include "hardening/model_cross_check.h"
#include "hox.h"

namespace {

hoxContext *context = nullptr;
uint64_t executions = 0;
uint64_t routineTargets = 0;
uint64_t portableTargets = 0;
uint64_t crossChecks = 0;
uint64_t modelChecks = 0;  // portable targets compared with the unit walk
uint64_t pairedChecks = 0;  // targets compared between two threads and one
bool twoThreads = false;
uint64_t featureHits[hoxtest::kHostileFeatureCount] = {};
// Never released: the summary runs at exit, after static destructors may have.
std::set<uint64_t> *featureCombinations = new std::set<uint64_t>;

constexpr uint64_t kReferenceInterval = 16;

[[noreturn]] void fail(const char *when, const std::string &why) {
    std::fprintf(stderr, "HOX fuzz failure (%s): %s\n", when, why.c_str());
    std::abort();
}

// With HOX_FUZZ_CENSUS_DIR set, each process also writes its counts and the
// feature combinations it tried to census-PID.txt there, so that the runs of
// a parallel campaign can be added up.
void writeCensus() {
    const char *dir = std::getenv("HOX_FUZZ_CENSUS_DIR");
    if (dir == nullptr) return;
    char path[4096];
    std::snprintf(path, sizeof path, "%s/census-%ld.txt", dir, long(getpid()));
    FILE *f = std::fopen(path, "w");
    if (f == nullptr) return;
    std::fprintf(f, "executions %llu\nrouted %llu\nportable %llu\ncrosschecked %llu\nmodelchecked %llu\n",
                 (unsigned long long)executions, (unsigned long long)routineTargets,
                 (unsigned long long)portableTargets, (unsigned long long)crossChecks,
                 (unsigned long long)modelChecks);
    for (uint64_t mask : *featureCombinations) std::fprintf(f, "features %016llx\n", (unsigned long long)mask);
    std::fclose(f);
}

void printSummary() {
    writeCensus();
    const uint64_t targets = routineTargets + portableTargets;
    std::fprintf(stderr,
                 "HOX fuzz summary: %llu executions, %zu distinct hostile feature combinations, "
                 "targets served by routine %llu, portably %llu (%.1f%% by routine); %llu targets cross-checked "
                 "between the paths, %llu against the unit walk, %llu between two threads and one\n",
                 (unsigned long long)executions, featureCombinations->size(), (unsigned long long)routineTargets,
                 (unsigned long long)portableTargets, targets == 0 ? 0.0 : 100.0 * double(routineTargets) / double(targets),
                 (unsigned long long)crossChecks, (unsigned long long)modelChecks,
                 (unsigned long long)pairedChecks);
    for (unsigned f = 0; f < hoxtest::kHostileFeatureCount; ++f) {
        std::fprintf(stderr, "  %-28s %llu\n", hoxtest::hostileFeatureName(f), (unsigned long long)featureHits[f]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The host floating-point settings of the inputs apply with HOX_FUZZ_FPU=1
    // (x87 precision and unmasked exceptions) or HOX_FUZZ_FPU=precision.
    const char *fpu = std::getenv("HOX_FUZZ_FPU");
    hoxtest::applyHostFpuSettings = fpu != nullptr && (std::strcmp(fpu, "1") == 0 || std::strcmp(fpu, "precision") == 0);
    hoxtest::applyHostFpuTraps = fpu != nullptr && std::strcmp(fpu, "1") == 0;
    const char *threads = std::getenv("HOX_FUZZ_THREADS");
    twoThreads = threads != nullptr && std::strcmp(threads, "2") == 0;
    if (threads != nullptr && !twoThreads && std::strcmp(threads, "1") != 0) fail("start", "HOX_FUZZ_THREADS is 1 or 2");
    if (hoxContext_Create(0, &context) != hoxStatus_Ok) fail("start", "no context");
    hoxSurface_Component_Initialise(context);
    hoxtest::CaseOutcome reference = hoxtest::checkReferenceTransfers(context);
    if (!reference.ok) fail("start", reference.failure);
    std::atexit(printSummary);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    hoxtest::HostileCase c = hoxtest::decodeHostileCase(data, size);
    uint64_t features = hoxtest::hostileFeatures(c);
    featureCombinations->insert(features);
    for (unsigned f = 0; f < hoxtest::kHostileFeatureCount; ++f) {
        if (features & (uint64_t{1} << f)) ++featureHits[f];
    }
    hoxtest::CaseOutcome calls = hoxtest::runLifecycleCalls(c.lifecycle, &context);
    if (!calls.ok) fail("lifecycle calls", calls.failure);
    // Runs the case as runHostileCase does, after explaining every target,
    // and checks that the reports agree with what the transfer did.
    hoxtest::CaseOutcome outcome = hoxtest::checkExplanations(c, context);
    if (!outcome.ok) fail("input", outcome.failure);
    routineTargets += outcome.servedByRoutine;
    portableTargets += outcome.servedPortably;
    if (outcome.servedByRoutine != 0) {
        hoxtest::CaseOutcome cross = hoxtest::crossCheckPaths(c, context);
        if (!cross.ok) fail("cross-check of the paths", cross.failure);
        crossChecks += cross.crossChecked;
    }
    hoxtest::CaseOutcome model = hoxtest::crossCheckPortableModels(c);
    if (!model.ok) fail("cross-check against the unit walk", model.failure);
    modelChecks += model.crossChecked;
    hoxtest::CaseOutcome fpu = hoxtest::crossCheckFpuSettings(c, context);
    if (!fpu.ok) fail("host floating-point settings", fpu.failure);
    if (twoThreads) {
        hoxtest::CaseOutcome paired = hoxtest::crossCheckTwoThreads(c, context);
        if (!paired.ok) fail("two threads against one context", paired.failure);
        pairedChecks += paired.crossChecked;
    }
    if (++executions % kReferenceInterval == 0) {
        hoxtest::CaseOutcome reference = hoxtest::checkReferenceTransfers(context);
        if (!reference.ok) fail("reference after input", reference.failure);
    }
    return 0;
}
