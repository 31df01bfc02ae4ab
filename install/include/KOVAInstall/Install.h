#pragma once

#include <filesystem>
#include <string>

#include "Export.h"

class InstallLogger;

// Installs the release ZIP into the game's installation and documents folders.
// A failure after the inputs are logged is logged and ends the call normally.
KOVA_API void installFS(const std::filesystem::path& zip, const std::filesystem::path& installDir,
                        const std::filesystem::path& docsDir, unsigned int options,
                        InstallLogger& logger);
// The same with UTF-8 texts; raises std::filesystem::filesystem_error for text that
// is not UTF-8.
KOVA_API void install(const std::string& zip, const std::string& installDir,
                      const std::string& docsDir, unsigned int options, InstallLogger& logger);

// Removes the mod's files; every failure reaches the caller.
KOVA_API void uninstallFS(const std::filesystem::path& installDir,
                          const std::filesystem::path& docsDir, unsigned int options,
                          InstallLogger& logger);
KOVA_API void uninstall(const std::string& installDir, const std::string& docsDir,
                        unsigned int options, InstallLogger& logger);

// Moves each listed relative path from below sourceRoot to below targetRoot.
template <typename List>
void installFiles(const std::filesystem::path& sourceRoot, const std::filesystem::path& targetRoot,
                  const List& files, unsigned int options, InstallLogger& logger);
extern template KOVA_API void installFiles<std::filesystem::path[1]>(
    const std::filesystem::path&, const std::filesystem::path&, const std::filesystem::path (&)[1],
    unsigned int, InstallLogger&);

// "Yes" or "No".
KOVA_API const char* yesOrNo(bool value);
