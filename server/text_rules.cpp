#include "text_rules.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/uversion.h>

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

bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Characters that show nothing or steer how the text around them shows: controls, format
// characters (zero-width spaces and joiners, direction overrides, the byte-order mark),
// private-use and unassigned code points, and everything Unicode says to ignore when drawing
// (variation selectors, the Hangul fillers).
bool isInvisible(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CO_MASK | U_GC_CN_MASK | U_GC_CS_MASK |
                                U_GC_ZL_MASK | U_GC_ZP_MASK)) != 0 ||
           u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Any character that draws as blank space: every Unicode space (the no-break ones too) and the
// blank braille pattern, which fonts draw as nothing.
bool isBlank(UChar32 c) {
    return u_isUWhiteSpace(c) || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0 || c == 0x2800;
}

bool isMark(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// Letters carry a few marks in every script (Vietnamese two, Thai two); a stack higher than this
// only spills over the names around it on the board.
constexpr int maxMarksInARow = 3;

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("no Unicode normaliser: ") + u_errorName(status));
    return *n;
}

// Skeleton look-ups only read the checker, which ICU allows from any thread at once.
const USpoofChecker& spoofChecker() {
    static const USpoofChecker* checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* c = uspoof_open(&status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("no confusables data: ") + u_errorName(status));
        return c;
    }();
    return *checker;
}

icu::UnicodeString skeleton(const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    uspoof_getSkeletonUnicodeString(&spoofChecker(), 0, s, out, &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("no skeleton: ") + u_errorName(status));
    return out;
}

icu::UnicodeString normalised(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = nfc().normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
        status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("cannot normalise: ") + u_errorName(status));
    return s;
}

}  // namespace

bool validCustomId(std::string_view id) {
    // Length is counted in bytes here, unlike display names.
    if (id.empty() || id.size() > 128) return false;
    const auto cps = decodeUtf8(id);
    return cps && std::none_of(cps->begin(), cps->end(), isControl);
}

DisplayNameCheck checkDisplayName(std::string_view text) {
    DisplayNameCheck r;
    if (!decodeUtf8(text)) {
        r.refusal = "a display name must be valid UTF-8";
        return r;
    }
    const icu::UnicodeString s = normalised(text);
    const int32_t length = s.countChar32();
    if (length < 3 || length > 25) {
        r.refusal = "a display name is 3 to 25 characters";
        return r;
    }
    int marks = 0;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (isInvisible(c)) {
            r.refusal = "a display name may not hold control, format or invisible characters";
            return r;
        }
        marks = isMark(c) ? marks + 1 : 0;
        if (marks > 0 && i == 0) {
            r.refusal = "a display name may not start with a combining mark";
            return r;
        }
        if (marks > maxMarksInARow) {
            r.refusal = "a display name may carry at most " + std::to_string(maxMarksInARow) +
                        " combining marks on one letter";
            return r;
        }
    }
    if (isBlank(s.char32At(0)) || isBlank(s.char32At(s.moveIndex32(s.length(), -1)))) {
        r.refusal = "a display name may not start or end with a space";
        return r;
    }
    r.name = toUtf8(s);
    r.keys = displayNameKeys(r.name);
    return r;
}

NameKeys displayNameKeys(std::string_view name) {
    const icu::UnicodeString s = normalised(name);
    icu::UnicodeString visible;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1))
        if (!isInvisible(s.char32At(i))) visible.append(s.char32At(i));
    int32_t begin = 0, end = visible.length();
    while (begin < end && isBlank(visible.char32At(begin))) begin = visible.moveIndex32(begin, 1);
    while (end > begin && isBlank(visible.char32At(visible.moveIndex32(end, -1))))
        end = visible.moveIndex32(end, -1);
    const icu::UnicodeString trimmed = visible.tempSubStringBetween(begin, end);
    // One key cannot do both: the skeleton reads a capital I as l, which folding would first make
    // an i, and folding meets case variants the skeleton keeps apart.
    icu::UnicodeString folded = trimmed;
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return {toUtf8(skeleton(folded)), toUtf8(skeleton(trimmed))};
}

std::vector<std::optional<NameKeys>> storedNameKeys(const std::vector<std::string>& namesOldestFirst) {
    std::vector<std::optional<NameKeys>> out;
    std::set<std::string> folded, looks;
    for (const std::string& name : namesOldestFirst) {
        NameKeys keys = displayNameKeys(name);
        // Both keys or none, as a name set today has.
        if (folded.count(keys.folded) || looks.count(keys.look)) {
            out.emplace_back();
            continue;
        }
        folded.insert(keys.folded);
        looks.insert(keys.look);
        out.emplace_back(std::move(keys));
    }
    return out;
}

std::string displayNameKeyRules() {
    return "folded and plain skeletons 1, ICU " U_ICU_VERSION ", Unicode " U_UNICODE_VERSION;
}

}  // namespace kvs
