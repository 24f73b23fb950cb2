// Writes an output file so that a failed run leaves nothing behind: the bytes
// go to a temporary file in the output's own directory, which is renamed over
// the output only when everything has been written. Only a regular file or a
// missing path is replaced that way (through a symbolic link, the file it
// names); anything else, a device or a pipe, and "-" for standard output, is
// written straight to.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace hoxconvert {

struct OutputFile {
    std::string finalPath;      // the path the user gave, for messages
    std::string renamedPath;    // the file the temporary file replaces
    std::string temporaryPath;  // empty when written straight to
    FILE *stream = nullptr;
    bool isStandardOutput = false;
};

// "-" names standard input as an input and standard output as an output.
inline bool namesStandardStream(const std::string &path) { return path == "-"; }

// Whether output names the same file as input (by device and inode, so that
// links and other spellings of the path count), when input is a regular file.
bool isSameFile(const std::string &input, const std::string &output);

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
// Reads a whole file ("-": standard input); false with a one-line reason.
bool readWholeFile(const std::string &path, std::string &bytes, std::string &error);

}  // namespace hoxconvert
