/*
 * Checks custom ids and display names, and builds the lower-case key for names. All three entry
 * points turn the bytes into code points with one strict decoder. Malformed input fails both
 * checks, while the key falls back to the raw bytes. Nothing is kept between calls except a locale
 * object created on first use.
 */
#include "text_rules.h"

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cwctype>
#include <optional>
#include <vector>

namespace kvs {
namespace {

// Decodes strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp;
        // The high bits of the lead byte give the number of continuation bytes and leave the top
        // bits of the code point. A stray continuation byte such as 0x80 matches no pattern and is
        // refused.
        if (b < 0x80)
            extra = 0, cp = b;
        else if ((b & 0xE0) == 0xC0)
            extra = 1, cp = b & 0x1F;
        else if ((b & 0xF0) == 0xE0)
            extra = 2, cp = b & 0x0F;
        else if ((b & 0xF8) == 0xF0)
            extra = 3, cp = b & 0x07;
        else
            return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 starts with cp = 3 and becomes (3 << 6) |
        // 0x29 = 0xE9. A sequence cut off by the end of the input is refused before the read.
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size()) return std::nullopt;
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point that needs each length, indexed by `extra`. C0 80 decodes to 0,
        // below 0x80, so it is refused as overlong.
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

void encodeUtf8(char32_t cp, std::string& out) {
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
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// The C.UTF-8 locale carries the full Unicode case tables and exists on every Debian system;
// it is used by this module only, so the process-wide locale stays as it is.
locale_t unicodeLocale() {
    // Created once and kept for the life of the process. It is null if the locale cannot be
    // created, so callers test it first.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc;
}

bool isSpace(char32_t cp) {
    if (cp == U' ') return true;
    const locale_t loc = unicodeLocale();
    return loc && iswspace_l(static_cast<wint_t>(cp), loc);
}

}  // namespace

bool validCustomId(std::string_view id) {
    // Length is counted in bytes here, unlike display names.
    if (id.empty() || id.size() > 128) return false;
    const auto cps = decodeUtf8(id);
    return cps && std::none_of(cps->begin(), cps->end(), isControl);
}

bool validDisplayName(std::string_view name) {
    const auto cps = decodeUtf8(name);
    // Counts code points, so 25 characters may take up to 100 bytes. The lower bound also makes
    // front() and back() below valid.
    if (!cps || cps->size() < 3 || cps->size() > 25) return false;
    for (char32_t cp : *cps)
        if (isControl(cp)) return false;
    return !isSpace(cps->front()) && !isSpace(cps->back());
}

std::string caseFoldKey(std::string_view name) {
    std::string out;
    const auto cps = decodeUtf8(name);
    if (!cps) return std::string(name);
    const locale_t loc = unicodeLocale();
    // Maps one code point to one code point. Without the locale the name keeps its case.
    for (char32_t cp : *cps)
        encodeUtf8(loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp, out);
    return out;
}

}  // namespace kvs
