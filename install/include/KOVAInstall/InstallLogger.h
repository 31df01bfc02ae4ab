/*
 * Declares the library's log sink and its two exception types. A caller overrides the four virtual
 * string operations; the template overloads of info, debug and error stream any arguments into one
 * string with toString and pass it to the matching virtual operation. InstallError and ZIPError
 * only add an out-of-line destructor to std::runtime_error.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "Export.h"
#include "Util.h"

// Log sink of the install library. The slot order of the four operations is
// part of the interface: the installer is compiled separately.
class KOVA_API InstallLogger
{
public:
    virtual void info(const std::string& message);
    virtual void warn(const std::string& message);
    virtual void error(const std::string& message);
    virtual void debug(const std::string& message);

    // A call with a single std::string picks the virtual overload, which wins over an equally good
    // template.
    template <typename First, typename... Rest>
    KOVA_UTIL_API void info(const First& first, Rest&&... rest)
    {
        info(toString(first, std::forward<Rest>(rest)...));
    }

    template <typename First, typename... Rest>
    KOVA_UTIL_API void debug(const First& first, Rest&&... rest)
    {
        debug(toString(first, std::forward<Rest>(rest)...));
    }

    template <typename First, typename... Rest>
    KOVA_UTIL_API void error(const First& first, Rest&&... rest)
    {
        error(toString(first, std::forward<Rest>(rest)...));
    }
};

class KOVA_API InstallError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    ~InstallError() override;
};

class KOVA_API ZIPError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    ~ZIPError() override;
};
