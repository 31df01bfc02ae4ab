#include "KOVAInstall/PathIO.h"

#include "Platform.h"

#include <algorithm>
#include <string>

namespace std {

std::ostream& operator<<(std::ostream& stream, const std::filesystem::path& path)
{
    // Converted before anything is written: text that is not UTF-8 raises.
    std::string text = kova::platform::utf8FromPath(path);
    std::replace(text.begin(), text.end(), '/',
                 static_cast<char>(std::filesystem::path::preferred_separator));
    return stream << text;
}

}
