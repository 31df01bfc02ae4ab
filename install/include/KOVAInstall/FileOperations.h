#pragma once

#include <filesystem>

#include "Export.h"

class InstallLogger;

// Install option bit: backup, rename and remove log "Simulate: " lines instead of
// changing files.
constexpr unsigned int OPTION_SIMULATE = 1;

// A path that ends in separators names the same item as the path without them: a link
// named so is moved or deleted as a link, never what it leads to. Log lines show each
// path as it was given.

// Copies file to file + ".backup", replacing an older backup. A missing file is
// only warned about.
KOVA_API void backup(const std::filesystem::path& file, unsigned int options, InstallLogger& logger);

// Moves a file, or a directory tree entry by entry, merging into an existing target
// tree. A file of the same name in the target is replaced.
KOVA_API void rename(const std::filesystem::path& source, const std::filesystem::path& target,
                     unsigned int options, InstallLogger& logger);

// Deletes a file or a directory tree, bottom-up. Raises InstallError when an item
// to delete does not exist.
KOVA_API void remove(const std::filesystem::path& path, unsigned int options, InstallLogger& logger);
