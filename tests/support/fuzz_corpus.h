// The fuzz corpus's files, for tests that replay it through the library.
#pragma once

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace hoxtest {

// Sorted, so every replay visits the inputs in the same order; empty when
// the corpus folder is missing (callers assert a minimum count).
inline std::vector<std::filesystem::path> fuzzCorpusFiles() {
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir = std::filesystem::path(HOX_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(dir, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace hoxtest
