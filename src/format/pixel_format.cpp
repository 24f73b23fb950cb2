/*
 * Finds a catalogue entry by name with a linear search that folds ASCII letters only, whatever the
 * locale.
 */
#include "format/pixel_format.h"

namespace hox {

namespace {

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalIgnoringCase(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (asciiUpper(*a) != asciiUpper(*b)) return false;
    // Both strings must have ended: "L8" does not match "L8_B".
    return *a == *b;
}

}  // namespace

const FormatInfo *findFormatByName(const char *name) {
    if (name == nullptr) return nullptr;
    for (const FormatInfo &format : kFormatCatalogue)
        if (equalIgnoringCase(format.name, name)) return &format;
    return nullptr;
}

}  // namespace hox
