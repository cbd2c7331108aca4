/*
 * Helpers for choosing an output file: a path's parent folder, a case-insensitive path comparison,
 * a default name built from a format and a version, and the verdict on a chosen output.
 */
#include "ui/output_choice.h"

namespace tessaly {

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

wchar_t Capital(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

}  // namespace

// Copies path into out, turning each run of slashes or backslashes into one backslash; out needs
// room for the whole path and its terminator.
void GetParentDirectory(const wchar_t* path, wchar_t* out) {
    size_t n = 0;
    size_t last = 0;
    for (const wchar_t* c = path; *c != L'\0';) {
        if (IsSeparator(*c)) {
            while (IsSeparator(*c)) ++c;
            last = n;
            out[n++] = L'\\';
        } else {
            out[n++] = *c++;
        }
    }
    if (n > 0 && last == n - 1) {
        // Ends with a separator: the parent is one folder further up.
        size_t previous = last;
        last = 0;
        while (previous > 1) {
            --previous;
            if (out[previous] == L'\\') {
                last = previous;
                break;
            }
        }
    }
    // Cuts after the last separator, so "C:/a//b.txt" becomes "C:\a\"; with no separator, or only
    // one at index 0, out is empty.
    out[last == 0 ? 0 : last + 1] = L'\0';
}

bool IsSamePath(const wchar_t* a, const wchar_t* b) {
    for (; *a != L'\0' && *b != L'\0'; ++a, ++b)
        if (Capital(*a) != Capital(*b)) return false;
    // Only a to z are folded, and a path that is a prefix of the other compares false.
    return *a == *b;
}

std::wstring DefaultOutputFileName(const wchar_t* format, const wchar_t* versionText) {
    const bool plain = std::wstring(versionText) == L"1.00";
    // Version 1.00 fills both %s with nothing; any other version gives "_" and then the version,
    // so "g%s%s.iso" with "1.01" gives "g_1.01.iso".
    const std::wstring texts[2] = {plain ? L"" : L"_", plain ? L"" : versionText};
    // The format's own conversions: "%s" takes the next text, "%%" is a percent sign.
    std::wstring name;
    size_t next = 0;
    for (const wchar_t* c = format; *c != L'\0'; ++c) {
        if (c[0] == L'%' && c[1] == L's') {
            if (next < 2) name += texts[next++];
            ++c;
        } else if (c[0] == L'%' && c[1] == L'%') {
            name += L'%';
            ++c;
        } else {
            name += *c;
        }
    }
    return name;
}

OutputVerdict JudgeOutput(bool sameAsSource, std::optional<uint64_t> availableBytes, uint64_t requiredBytes) {
    if (sameAsSource) return OutputVerdict::SameAsSource;
    if (availableBytes && *availableBytes < requiredBytes) return OutputVerdict::TooLittleRoom;
    return OutputVerdict::Accept;
}

}  // namespace tessaly
