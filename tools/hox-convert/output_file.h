// Writes an output file so that a failed run leaves nothing behind: the bytes
// go to a temporary file in the output's own directory, which is renamed over
// the output only when everything has been written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace hoxconvert {

struct OutputFile {
    std::string finalPath;
    std::string temporaryPath;
    FILE *stream = nullptr;
};

// Creates the temporary file; false with a one-line reason on failure.
bool beginOutput(const std::string &path, OutputFile &out, std::string &error);
// Flushes, closes and renames the temporary file over the output.
bool commitOutput(OutputFile &out, std::string &error);
// Removes the temporary file; harmless after a commit.
void abandonOutput(OutputFile &out);

// Writes bytes into a begun output and commits it.
bool commitBytes(OutputFile &out, const uint8_t *bytes, size_t size, std::string &error);

// Removes a begun output's temporary file when it goes out of scope without
// a commit.
struct PendingOutput {
    OutputFile file;
    ~PendingOutput() { abandonOutput(file); }
};

// Writes a whole byte buffer as the output file.
bool writeWholeFile(const std::string &path, const uint8_t *bytes, size_t size, std::string &error);
// Reads a whole file; false with a one-line reason.
bool readWholeFile(const std::string &path, std::string &bytes, std::string &error);

}  // namespace hoxconvert
