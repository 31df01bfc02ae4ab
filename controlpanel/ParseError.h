#pragma once

#include <stdexcept>
#include <string>

// A debug-flag reply that is not valid JSON; the message is the JSON parser's error text.
class ParseError : public std::runtime_error
{
public:
    explicit ParseError(const std::string& message)
        : std::runtime_error(message)
    {
    }

    ~ParseError() override = default;
};
