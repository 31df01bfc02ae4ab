/*
 * Renders UTF-8 text and filesystem paths as single-line display strings. shownText walks the
 * input with decodeUtf8. It escapes each byte that starts no valid sequence as \xNN and passes
 * each decoded character to appendCharacter, which re-encodes it as UTF-8 or escapes it when it is
 * a control character. shownPath feeds the same character path from a Windows path's UTF-16 units,
 * pairing surrogates itself, and elsewhere hands the native bytes to shownText.
 */
#include "Quoted.h"

#include <cstdint>

namespace kova {
namespace {

const char HEX_DIGITS[] = "0123456789abcdef";

// Writes value as exactly digits lowercase hex digits, most significant first: value 0x85 with 4
// digits takes shifts 12, 8, 4, 0 and gives 0085, and any higher bits are dropped.
void appendHex(std::string& text, const char* lead, std::uint32_t value, int digits)
{
    text += lead;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += HEX_DIGITS[(value >> shift) & 0xF];
}

bool isControl(char32_t c)
{
    // C0 controls, DEL, C1 controls and the two separators; every one of them is at most 0x2029,
    // so four hex digits always hold it.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Appends a character as UTF-8, or its escape when it is a control character.
void appendCharacter(std::string& text, char32_t c)
{
    if (isControl(c)) {
        switch (c) {
        case '\n': text += "\\n"; return;
        case '\r': text += "\\r"; return;
        case '\t': text += "\\t"; return;
        default:
            if (c < 0x80)
                appendHex(text, "\\x", c, 2);
            else
                appendHex(text, "\\u", c, 4);
            return;
        }
    }
    if (c < 0x80) {
        text += char(c);
    } else if (c < 0x800) {
        // Example: U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
        text += char(0xC0 | (c >> 6));
        text += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    } else {
        text += char(0xF0 | (c >> 18));
        text += char(0x80 | ((c >> 12) & 0x3F));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
    }
}

}

std::size_t decodeUtf8(std::string_view bytes, char32_t& c)
{
    // Index 0 is read without a check, so bytes must not be empty; shownText only calls this on
    // non-empty input.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length, each is the smallest character that needs that many bytes, so an overlong
    // form such as C0 80, which decodes to 0, is rejected.
    static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < SMALLEST[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

std::string shownText(std::string_view utf8)
{
    std::string text;
    text.reserve(utf8.size());
    while (!utf8.empty()) {
        char32_t c = 0;
        std::size_t length = decodeUtf8(utf8, c);
        if (length == 0) {
            // Only the first byte is escaped and skipped, so decoding starts again at the very
            // next byte.
            appendHex(text, "\\x", static_cast<unsigned char>(utf8.front()), 2);
            length = 1;
        } else {
            appendCharacter(text, c);
        }
        utf8.remove_prefix(length);
    }
    return text;
}

std::string shownPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::wstring& units = path.native();
    std::string text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        // Example: the units D83D DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            appendCharacter(text, 0x10000 + ((unit - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendHex(text, "\\u", unit, 4);
        } else {
            appendCharacter(text, unit);
        }
    }
    return text;
#else
    return shownText(path.native());
#endif
}

}
