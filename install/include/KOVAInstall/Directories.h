#pragma once

#include <filesystem>
#include <string>

#include "Export.h"

// The drive letters that the installation guess tries, in order.
extern KOVA_API char DRIVES[6];

// The user's documents folder, asked of the system once. Raises InstallError when it
// cannot be determined.
KOVA_API const std::filesystem::path& getUserDocumentsPath();

// The user's documents folder in the system's narrow encoding, or an empty string.
KOVA_API std::string getDocumentsDir();

// The temporary folder with its trailing separator, asked of the system until it
// gives one; empty when the system lookup fails.
KOVA_API const std::string& getTempDir();

// The game's documents folder when it holds Mods, otherwise an empty path.
KOVA_API std::filesystem::path guessTS4DocsDirFS();
KOVA_API std::string guessTS4DocsDir();

KOVA_API bool isValidTS4DocsDirFS(const std::filesystem::path& dir);
KOVA_API bool isValidTS4DocsDir(const std::string& dir);

// The one installation folder found in the usual places of the drives in DRIVES.
// Raises InstallError when there is none or more than one.
KOVA_API std::filesystem::path guessTS4InstallDirFS();
KOVA_API std::string guessTS4InstallDir();

KOVA_API bool isValidTS4InstallDirFS(const std::filesystem::path& dir);
KOVA_API bool isValidTS4InstallDir(const std::string& dir);
