#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "Export.h"

// Flushes the stream and returns it.
KOVA_UTIL_API std::ostream& write(std::ostream& stream);

// Streams every argument, in order and with default formatting, into one string.
template <typename... Args>
KOVA_UTIL_API std::string toString(Args&&... args)
{
    std::stringstream stream;
    (stream << ... << std::forward<Args>(args));
    write(stream);
    return stream.str();
}
