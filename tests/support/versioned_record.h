// The library's versioned records (hoxTargetReport, hoxLibraryInfo) as a host
// of this header hands them over: zeroed, with the size word set.
#pragma once

namespace hoxtest {

template <typename Record>
Record sizedRecord() {
    Record record{};
    record.size = sizeof(Record);
    return record;
}

}  // namespace hoxtest
