#pragma once

// The folder in the temporary folder that a release is extracted into, and what an
// install may do with what an earlier run left there. Not exported.

#include <filesystem>

class InstallLogger;

namespace kova {

// Makes sure, before anything in it is created, read or deleted, that nobody but the
// user and root can change what the temporary folder's path leads to, and creates what
// is missing of it, writable by the user only. Raises InstallError, which names the
// folder, says what is wrong and advises to set TMPDIR, when the folder or one above it
// belongs to another user, others may write to one without a sticky bit, or it is
// reached through another user's link. Windows relies on the user's own temporary folder.
void prepareTemporaryFolder(const std::filesystem::path& folder);

// Makes an empty folder, marked as this library's, for the release zip at folder. What
// stands there goes only when nothing of anybody else's can go with it: a folder of the
// user's that an earlier install marked is emptied, one that holds folders only is
// removed, a link of the user's is removed as a link; never when the release itself lies
// there. Anything else, another user's item above all (also one anywhere inside), is left
// as it is, and the call raises InstallError with what stands there and what to do. The
// folder's parent is the temporary folder that prepareTemporaryFolder made sure of.
void prepareExtractionFolder(const std::filesystem::path& folder, const std::filesystem::path& zip,
                             InstallLogger& logger);

// Raises InstallError, before anything is extracted, when an entry of the release would
// be written over the mark of the folder that prepareExtractionFolder made: an entry
// whose first name the system takes for the mark's.
void refuseEntriesOverTheMark(const std::filesystem::path& zip, const std::filesystem::path& folder);

}
