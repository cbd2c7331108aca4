/*
 * Converts between UTF-8 and the platform's wide strings by decoding one code point at a time.
 * Each code point is re-encoded as one wide unit, or as a surrogate pair when wchar_t is 16 bits.
 * Each malformed byte becomes U+FFFD and decoding resumes at the next byte. Lone surrogates pass
 * through in both directions, so any Windows name survives a round trip. The path helpers convert
 * only on Windows, where native paths are wide; elsewhere the UTF-8 bytes are used as they are.
 */
#include "platform/text.h"

#include <cstdint>

namespace tessaly {

namespace {
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Four-byte form. For example, U+1F600 gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendWide(std::wstring& out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            // Splits the code point into a surrogate pair. For example, U+1F600 minus 0x10000 is
            // 0xF600, whose top ten bits give D83D and whose low ten bits give DE00.
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(cp);
}

constexpr char32_t kReplacement = 0xFFFD;
}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        // The lead byte gives the number of continuation bytes: 110xxxxx gives 1, 1110xxxx gives 2
        // and 11110xxx gives 3. A stray continuation byte, or a lead of F8 or above, gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A sequence that would run past the end is replaced one byte at a time. For example, a
        // trailing E2 82 becomes two U+FFFD.
        if (extra < 0 || i + static_cast<size_t>(extra) >= utf8.size()) {
            appendWide(out, kReplacement);
            ++i;
            continue;
        }
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms (C0 AF would smuggle in a "/") and values past U+10FFFF are no UTF-8.
        // Encoded surrogates stay: they carry unpaired UTF-16 units of Windows names both ways.
        constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // A rejected sequence consumes only its lead byte, so a valid character right after a bad
        // lead is still decoded. For example, C0 AF decodes to 0x2F, below 0x80, so it is
        // replaced, and AF alone is replaced next.
        if (!ok || cp < kSmallest[extra] || cp > 0x10FFFF) {
            appendWide(out, kReplacement);
            ++i;
            continue;
        }
        appendWide(out, cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string Utf8FromWide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = static_cast<char32_t>(wide[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // Only a high surrogate followed by a low one is combined. For example, D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = U+1F600. A lone unit is written as its own
            // three-byte form, which WideFromUtf8 accepts back.
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < wide.size()) {
                const auto low = static_cast<char32_t>(wide[i + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
    return std::filesystem::path(WideFromUtf8(utf8));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

std::string PathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
    return Utf8FromWide(path.native());
#else
    return path.native();
#endif
}

// Appended, not prepended: GCC 12 warns falsely (-Wrestrict) on a literal + std::string.
std::string QuotedPath(const std::filesystem::path& path) {
    std::string text(1, '\'');
    text += PathToUtf8(path);
    text += '\'';
    return text;
}

}  // namespace tessaly
