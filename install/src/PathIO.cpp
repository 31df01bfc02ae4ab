#include "KOVAInstall/PathIO.h"

#include <algorithm>
#include <string>

namespace std {

std::ostream& operator<<(std::ostream& stream, const std::filesystem::path& path)
{
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/',
                 static_cast<char>(std::filesystem::path::preferred_separator));
    return stream << text;
}

}
