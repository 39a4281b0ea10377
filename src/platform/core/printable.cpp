/*
 * Cuts the text first and escapes it afterwards, so the limit counts input bytes: 40 control bytes
 * come out as 160 characters.
 */
#include "platform/core/printable.h"

namespace kv {

std::string printable(std::string_view text, std::size_t maxBytes) {
    static constexpr char hex[] = "0123456789abcdef";
    const bool cut = text.size() > maxBytes;
    if (cut) text = text.substr(0, maxBytes);
    std::string out;
    out.reserve(text.size() + 3);
    for (const char c : text) {
        // Unsigned, as a negative char would upset the range test and the hex index; 0x1b gives
        // \x1b.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    if (cut) out += "...";
    return out;
}

}  // namespace kv
