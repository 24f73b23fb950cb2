/*
 * Opens, commits and cleans up output files, and reads whole inputs into memory. beginOutput picks
 * standard output, a direct open or a temporary file, and records the choice in OutputFile, which
 * commitOutput and abandonOutput then go by. pendingTemporaryPath repeats the temporary path for
 * the signal handler; it holds one path, so one temporary output can be watched at a time. Both
 * files and standard input are read through readStream, which enforces the size limit.
 */
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hoxconvert {

namespace {

// The temporary file being written, for the signal handler to remove when the
// run is interrupted. Plain static storage: the tool is single-threaded.
char pendingTemporaryPath[4096];

// Restoring the default action before raising the signal again makes the process end by that
// signal, so its parent sees an interruption and not an ordinary exit. The handler stays installed
// after stopWatching; the empty path then makes it skip the unlink.
extern "C" void removePendingOutputAndExit(int signalNumber) {
    if (pendingTemporaryPath[0] != '\0') unlink(pendingTemporaryPath);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void watchForInterruption(const std::string &path) {
    if (path.size() >= sizeof pendingTemporaryPath) return;
    std::memcpy(pendingTemporaryPath, path.c_str(), path.size() + 1);
    signal(SIGINT, removePendingOutputAndExit);
    signal(SIGTERM, removePendingOutputAndExit);
    signal(SIGHUP, removePendingOutputAndExit);
}

void stopWatching() { pendingTemporaryPath[0] = '\0'; }

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

// Where a replaced output's temporary file goes: beside the file that a
// symbolic link names, so that the rename keeps the link.
std::string fileToReplace(const std::string &path) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    const std::string file = resolved;
    std::free(resolved);
    return file;
}

bool openStraight(const std::string &path, OutputFile &out, std::string &error) {
    // There is no O_CREAT, as beginOutput comes here only for a path that stat has found. O_NOCTTY
    // keeps a terminal used as output from becoming the controlling terminal of the process.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    out.stream = fdopen(fd, "wb");
    if (out.stream == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    return true;
}

bool openTemporary(const std::string &path, OutputFile &out, std::string &error) {
    out.renamedPath = fileToReplace(path);
    const std::string directory = directoryOf(out.renamedPath);
    // The file has to be beside its target because rename cannot cross file systems. For
    // "out/a.png" the pattern is "out/.a.png.partial-XXXXXX"; mkstemp replaces the six X in place,
    // so pattern then holds the real name.
    std::string pattern = directory + "/." + baseNameOf(out.renamedPath) + ".partial-XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        error = "cannot create a file in " + directory + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the permissions of a new file.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so this second call puts the old one back. With a
    // mask of 022 the file gets 0666 & ~022 = 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    out.temporaryPath = pattern;
    watchForInterruption(out.temporaryPath);
    out.stream = fdopen(fd, "wb");
    if (out.stream == nullptr) {
        error = "cannot write " + out.temporaryPath + ": " + std::strerror(errno);
        close(fd);
        abandonOutput(out);
        return false;
    }
    return true;
}

bool identityOf(const std::string &path, bool standardStreamIsOutput, struct stat &info) {
    if (namesStandardStream(path))
        return fstat(standardStreamIsOutput ? STDOUT_FILENO : STDIN_FILENO, &info) == 0;
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

bool isSameFile(const std::string &input, const std::string &output) {
    struct stat in, out;
    // Standard input redirected from a regular file counts too, as fstat sees the file behind the
    // descriptor. An output that does not exist yet fails the next check and is not the same file.
    if (!identityOf(input, false, in) || !S_ISREG(in.st_mode)) return false;
    if (!identityOf(output, true, out)) return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool beginOutput(const std::string &path, OutputFile &out, std::string &error) {
    out = OutputFile{};
    if (path.empty() || path.back() == '/') {
        error = "the output path '" + path + "' names no file";
        return false;
    }
    out.finalPath = path;
    if (namesStandardStream(path)) {
        out.finalPath = "standard output";
        out.stream = stdout;
        out.isStandardOutput = true;
        return true;
    }
    struct stat info;
    // stat follows symbolic links, so a link to a device is opened directly as well. A path that
    // stat cannot find takes the temporary route.
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return openStraight(path, out, error);
    return openTemporary(path, out, error);
}

bool commitOutput(OutputFile &out, std::string &error) {
    bool ok = std::fflush(out.stream) == 0 && std::ferror(out.stream) == 0;
    int savedErrno = errno;
    // A write error may show up only at the flush or the close, so both are checked before the
    // rename. The close runs even after a failed flush, because ok is tested last, and errno is
    // saved again only if the close is the first failure. Standard output is flushed but left
    // open.
    if (!out.isStandardOutput && std::fclose(out.stream) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    out.stream = nullptr;
    if (!ok) {
        error = "cannot write " + out.finalPath + ": " + std::strerror(savedErrno);
        abandonOutput(out);
        return false;
    }
    if (out.temporaryPath.empty()) return true;
    if (std::rename(out.temporaryPath.c_str(), out.renamedPath.c_str()) != 0) {
        error = "cannot create " + out.finalPath + ": " + std::strerror(errno);
        abandonOutput(out);
        return false;
    }
    // With the path cleared and the stream null, a later abandonOutput, as from ~PendingOutput,
    // has nothing to close or unlink.
    out.temporaryPath.clear();
    stopWatching();
    return true;
}

void abandonOutput(OutputFile &out) {
    if (out.stream != nullptr) {
        if (!out.isStandardOutput) std::fclose(out.stream);
        out.stream = nullptr;
    }
    if (!out.temporaryPath.empty()) {
        unlink(out.temporaryPath.c_str());
        out.temporaryPath.clear();
    }
    stopWatching();
}

bool commitBytes(OutputFile &out, const uint8_t *bytes, size_t size, std::string &error) {
    // An empty output skips fwrite, so bytes may be null when size is 0; it is still committed, as
    // an empty file.
    if (size != 0 && std::fwrite(bytes, 1, size, out.stream) != size) {
        error = "cannot write " + out.finalPath + ": " + std::strerror(errno);
        abandonOutput(out);
        return false;
    }
    return commitOutput(out, error);
}

bool writeWholeFile(const std::string &path, const uint8_t *bytes, size_t size, std::string &error) {
    OutputFile out;
    if (!beginOutput(path, out, error)) return false;
    return commitBytes(out, bytes, size, error);
}

namespace {

constexpr uint64_t largestReadBytes = uint64_t(1) << 30;

// Reads the rest of a stream, up to largestReadBytes.
bool readStream(FILE *stream, const std::string &name, std::string &bytes, std::string &error) {
    bytes.clear();
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) {
        // Testing before the append keeps bytes within the limit. The size check in readWholeFile
        // does not cover standard input or a file that grows while it is read, so the running
        // total is checked here.
        if (bytes.size() + got > largestReadBytes) {
            error = "cannot read " + name + ": larger than the 1 GiB that hox-convert reads";
            return false;
        }
        bytes.append(chunk, got);
    }
    if (std::ferror(stream) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool readWholeFile(const std::string &path, std::string &bytes, std::string &error) {
    if (namesStandardStream(path)) return readStream(stdin, "standard input", bytes, error);
    FILE *stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot read " + path + ": not a regular file";
        std::fclose(stream);
        return false;
    }
    if (uint64_t(info.st_size) > largestReadBytes) {
        error = "cannot read " + path + ": larger than the 1 GiB that hox-convert reads";
        std::fclose(stream);
        return false;
    }
    bytes.reserve(size_t(info.st_size));
    const bool read = readStream(stream, path, bytes, error);
    std::fclose(stream);
    return read;
}

}  // namespace hoxconvert
