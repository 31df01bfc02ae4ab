/*
 * Every InstallLogger level writes the message to standard output the same way, ending the line
 * with std::endl, which flushes. write only flushes the stream, and the two error types get their
 * defaulted destructors here.
 */
#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/Util.h"

#include <iostream>

std::ostream& write(std::ostream& stream)
{
    return stream.flush();
}

void InstallLogger::info(const std::string& message)
{
    std::cout << message << std::endl;
}

void InstallLogger::warn(const std::string& message)
{
    std::cout << message << std::endl;
}

void InstallLogger::error(const std::string& message)
{
    std::cout << message << std::endl;
}

void InstallLogger::debug(const std::string& message)
{
    std::cout << message << std::endl;
}

InstallError::~InstallError() = default;
ZIPError::~ZIPError() = default;
