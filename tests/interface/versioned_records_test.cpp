// hoxTargetReport and hoxLibraryInfo as records of a host built against an
// older or a newer header: the library writes no byte past the size the host
// declares, fills what it does declare, and says how much it wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hox.h"
#include "support/guarded_buffer.h"
#include "support/transfer_request.h"

namespace {

using hoxtest::GuardedBuffer;
using hoxtest::GuardedSurface;
using hoxtest::TransferRequest;
using hoxtest::targetRect;

constexpr uint8_t kUnwritten = 0xA5;

// Asks for the record into `bytes`, whose first word the caller has set.
using RecordCall = hoxStatus (*)(uint8_t *bytes);

TransferRequest &explainedRequest() {
    static GuardedSurface source(hoxFormat_A8R8G8B8, hoxTiling_Linear, 64, 8);
    static GuardedSurface target(hoxFormat_R5G6B5, hoxTiling_Linear, 32, 8);
    static TransferRequest request = [] {
        TransferRequest r(source.desc(), 0, 0, 16, 8);
        r.addTarget(target.desc(), targetRect(0, 0, 16, 8), 1.0f, 1.0f, hoxTargetFlag_PortableOnly);
        return r;
    }();
    return request;
}

hoxStatus explainInto(uint8_t *bytes) {
    return hoxSurface_ExplainTarget(nullptr, explainedRequest().get(), 0,
                                    reinterpret_cast<hoxTargetReport *>(bytes));
}

hoxStatus libraryInfoInto(uint8_t *bytes) {
    return hoxLibrary_GetInfo(reinterpret_cast<hoxLibraryInfo *>(bytes));
}

struct RecordKind {
    const char *name;
    uint32_t librarySize;
    RecordCall call;
};

const RecordKind kRecords[] = {
    {"hoxTargetReport", sizeof(hoxTargetReport), explainInto},
    {"hoxLibraryInfo", sizeof(hoxLibraryInfo), libraryInfoInto},
};

uint32_t sizeWord(const uint8_t *bytes) {
    uint32_t size;
    std::memcpy(&size, bytes, sizeof size);
    return size;
}

void setSizeWord(uint8_t *bytes, uint32_t size) { std::memcpy(bytes, &size, sizeof size); }

// The record as the library fills it for a host of the library's own size.
std::vector<uint8_t> fullRecord(const RecordKind &kind) {
    std::vector<uint8_t> bytes(kind.librarySize, kUnwritten);
    setSizeWord(bytes.data(), kind.librarySize);
    EXPECT_EQ(kind.call(bytes.data()), hoxStatus_Ok);
    return bytes;
}

// Host records of the smallest accepted size, one word smaller than the
// library's and the library's own, each ending against a guard page, so a
// byte written past the host's size faults.
TEST(VersionedRecords, NoByteIsWrittenPastTheSizeTheHostDeclares) {
    for (const RecordKind &kind : kRecords) {
        const std::vector<uint8_t> full = fullRecord(kind);
        EXPECT_EQ(sizeWord(full.data()), kind.librarySize) << kind.name;
        for (uint32_t hostSize : {8u, 12u, kind.librarySize - 4, kind.librarySize}) {
            SCOPED_TRACE(testing::Message() << kind.name << " declared " << hostSize << " bytes");
            GuardedBuffer host(hostSize);
            host.fill(kUnwritten);
            setSizeWord(host.data(), hostSize);
            ASSERT_EQ(kind.call(host.data()), hoxStatus_Ok);
            EXPECT_EQ(sizeWord(host.data()), hostSize);
            EXPECT_EQ(std::memcmp(host.data() + 4, full.data() + 4, hostSize - 4), 0);
        }
    }
}

// A host built against a newer header declares members this library does not
// have: they keep the host's bytes, and the size word says where the
// library's record ended.
TEST(VersionedRecords, ALargerHostRecordKeepsItsNewerMembers) {
    for (const RecordKind &kind : kRecords) {
        SCOPED_TRACE(kind.name);
        const uint32_t hostSize = kind.librarySize + 8;
        std::vector<uint8_t> host(hostSize, kUnwritten);
        setSizeWord(host.data(), hostSize);
        ASSERT_EQ(kind.call(host.data()), hoxStatus_Ok);
        EXPECT_EQ(sizeWord(host.data()), kind.librarySize);
        EXPECT_EQ(std::memcmp(host.data() + 4, fullRecord(kind).data() + 4, kind.librarySize - 4), 0);
        for (uint32_t i = kind.librarySize; i < hostSize; ++i) EXPECT_EQ(host[i], kUnwritten) << "byte " << i;
    }
}

TEST(VersionedRecords, ASizeBelowTwoWordsIsRefusedAndNothingWritten) {
    for (const RecordKind &kind : kRecords) {
        for (uint32_t hostSize : {0u, 4u, 7u}) {
            SCOPED_TRACE(testing::Message() << kind.name << " declared " << hostSize << " bytes");
            std::vector<uint8_t> host(kind.librarySize, kUnwritten);
            setSizeWord(host.data(), hostSize);
            const std::vector<uint8_t> before = host;
            EXPECT_EQ(kind.call(host.data()), hoxStatus_InvalidArgument);
            EXPECT_EQ(host, before);
        }
    }
}

}  // namespace
