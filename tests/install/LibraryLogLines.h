#pragma once

// The lines the library logs while it looks for libraries and test-loads them.

#include "RecordingLogger.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace kova::test {

// A test load of the library at file: one that succeeds for error code 0, otherwise one
// that fails with the system's error code.
inline void expectLoadTest(Log& lines, const std::filesystem::path& file, std::uint32_t errorCode = 0)
{
    lines.push_back({"info", "Testing loading library " + quoted(file) + "..."});
    if (errorCode == 0)
        lines.push_back({"info", "Loading succeeded."});
    else
        lines.push_back({"error", "Unable to load library " + quoted(file) + ". Error code: "
                                      + std::to_string(errorCode)});
}

enum class Found { InSystem, Locally };

// A requisite library found at file and test-loaded.
inline void expectRequisiteFound(Log& lines, const std::string& name, Found where,
                                 const std::filesystem::path& file, std::uint32_t errorCode = 0)
{
    const std::string found = where == Found::Locally ? "A local DLL was found" : "System DLL found";
    lines.push_back({"info", found + ". Using " + quoted(file) + " for library \"" + name + '"'});
    expectLoadTest(lines, file, errorCode);
}

// A requisite library found neither beside the game nor in the system folder.
inline void expectRequisiteMissing(Log& lines, const std::string& name)
{
    lines.push_back({"error", "No local DLL found. No system DLL found. We can't find library \"" + name
                                  + "\", which KOVA needs in order to function."});
}

}
