// Load, transfer, unload, again and again, as a host with plug-ins does: the
// generated routines of one load must not outlive it. Executable memory is
// counted from the system's own view of the process (/proc/self/maps on
// Linux, VirtualQuery on Windows), not from the library's counters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hox.h"
#include "support/code_tier.h"
#include "support/shared_library.h"

namespace {

// Bytes of anonymous (Linux) or private (Windows) executable memory, and
// whether the library's image is mapped.
struct ExecutableMemory {
    uint64_t privateBytes = 0;
    bool libraryMapped = false;
};

ExecutableMemory executableMemory() {
    ExecutableMemory m;
#if defined(_WIN32)
    HMODULE module = GetModuleHandleA("HOX.dll");
    m.libraryMapped = module != nullptr;
    uint8_t *address = nullptr;
    MEMORY_BASIC_INFORMATION info;
    while (VirtualQuery(address, &info, sizeof info) == sizeof info) {
        const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE && (info.Protect & executable) != 0)
            m.privateBytes += info.RegionSize;
        uint8_t *next = static_cast<uint8_t *>(info.BaseAddress) + info.RegionSize;
        if (next <= address) break;
        address = next;
    }
#else
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return m;
    char line[1024];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0, end = 0, offset = 0, inode = 0;
        char perms[8] = {}, device[16] = {}, path[512] = {};
        int fields = std::sscanf(line, "%lx-%lx %7s %lx %15s %lu %511s", &start, &end, perms, &offset, device,
                                 &inode, path);
        if (fields < 6) continue;
        if (std::strstr(path, "libhox.so") != nullptr) m.libraryMapped = true;
        if (perms[2] == 'x' && inode == 0 && path[0] == '\0') m.privateBytes += end - start;
    }
    std::fclose(maps);
#endif
    return m;
}

typedef hoxStatus(HOX_CALL *CreateFn)(uint32_t, hoxContext **);
typedef hoxStatus(HOX_CALL *ContextFn)(hoxContext *);
typedef hoxStatus(HOX_CALL *TransferFn)(hoxContext *, const RawTransferRequest *);

// One cycle: load, create, transfer into several formats (a routine each),
// terminate, destroy, unload. Returns how many targets were written, and
// the executable memory while the library was still loaded.
uint32_t loadTransferUnload(ExecutableMemory *whileLoaded = nullptr) {
    hoxtest::SharedLibrary library = hoxtest::openHoxLibrary();
    if (library.handle == nullptr) return 0;
    auto create = reinterpret_cast<CreateFn>(hoxtest::findExport(library, "hoxContext_Create"));
    auto destroy = reinterpret_cast<ContextFn>(hoxtest::findExport(library, "hoxContext_Destroy"));
    auto initialise = reinterpret_cast<ContextFn>(hoxtest::findExport(library, "hoxSurface_Component_Initialise"));
    auto terminate = reinterpret_cast<ContextFn>(hoxtest::findExport(library, "hoxSurface_Component_Terminate"));
    auto transfer = reinterpret_cast<TransferFn>(hoxtest::findExport(library, "hoxSurface_RawTransfer"));
    hoxContext *context = nullptr;
    uint32_t written = 0;
    if (create != nullptr && create(0, &context) == hoxStatus_Ok) {
        initialise(context);
        const uint32_t formats[] = {hoxFormat_R5G6B5, hoxFormat_A1R5G5B5, hoxFormat_A4R4G4B4, hoxFormat_L8,
                                    hoxFormat_A8R8G8B8, hoxFormat_A8B8G8R8};
        const uint32_t count = sizeof formats / sizeof formats[0];
        std::vector<uint8_t> source(256 * 64, 0x7B);
        std::vector<std::vector<uint8_t>> memory;
        SurfaceDesc targets[count];
        TargetRect rects[count];
        float scale[count];
        uint32_t flags[count];
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t pitch = 64 * ((formats[i] >> 8) & 0xFF) / 8;
            memory.emplace_back(size_t(pitch) * 64, 0);
            targets[i] = SurfaceDesc{0, formats[i], hoxTiling_Linear, memory[i].data(), 64, pitch, 0, 0};
            rects[i] = TargetRect{0, 0, 64, 64};
            scale[i] = 1.0f;
            flags[i] = 0;
        }
        RawTransferRequest request{};
        request.source = SurfaceDesc{0, hoxFormat_A8R8G8B8, hoxTiling_Linear, source.data(), 64, 256, 0, 0};
        request.srcWidth = request.srcHeight = 64;
        request.targetCount = count;
        request.targets = targets;
        request.targetRects = rects;
        request.scaleX = request.scaleY = scale;
        request.targetFlags = flags;
        transfer(context, &request);
        for (const auto &m : memory) written += m[0] != 0;
        terminate(context);
        destroy(context);
    }
    if (whileLoaded != nullptr) *whileLoaded = executableMemory();
    hoxtest::closeHoxLibrary(library);
    return written;
}

TEST(LibraryUnload, ReleasesEveryGeneratedRoutine) {
    HOXTEST_SKIP_WITHOUT_ROUTINES();
    // The first cycle may leave what the system keeps once per process.
    ASSERT_EQ(loadTransferUnload(), 6u) << "the library could not be loaded or did not transfer";
    const ExecutableMemory before = executableMemory();
    EXPECT_FALSE(before.libraryMapped) << "the library stayed mapped after unloading";
    ExecutableMemory loaded;
    for (int cycle = 0; cycle < 8; ++cycle) ASSERT_EQ(loadTransferUnload(&loaded), 6u);
    // Terminate and Destroy keep the routines: the cache is the process's.
    EXPECT_GT(loaded.privateBytes, before.privateBytes) << "no routine was generated: the test shows nothing";
    const ExecutableMemory after = executableMemory();
    EXPECT_FALSE(after.libraryMapped);
    EXPECT_EQ(after.privateBytes, before.privateBytes)
        << "executable memory grew by " << (long long)(after.privateBytes - before.privateBytes)
        << " bytes over 8 load/transfer/unload cycles";
}

}  // namespace
