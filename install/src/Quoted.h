#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kova {

// Text as a message shows it: UTF-8 that never breaks a line. A byte that is not part of
// valid UTF-8 shows as \xff; a control character as \n, \r, \t, or \x1b and \u0085 by its
// number; the line and paragraph separators U+2028 and U+2029 too. Never raises.
std::string shownText(std::string_view utf8);

// The length of the valid UTF-8 sequence at the start of bytes, its character in c; 0 when
// the bytes there are no valid UTF-8 (overlong, a surrogate, past U+10FFFF, cut short).
std::size_t decodeUtf8(std::string_view bytes, char32_t& c);

// A path's text as a message shows it, as shownText(); on Windows a UTF-16 unit that is
// no character (half of a surrogate pair) shows as \ud800.
std::string shownPath(const std::filesystem::path& path);

}

// A path's text in double quotes, as the log shows it.
inline std::string quoted(const std::filesystem::path& path)
{
    return '"' + kova::shownPath(path) + '"';
}
