#include "ExtractionFolder.h"

#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/ZIPArchive.h"
#include "Platform.h"
#include "Quoted.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace platform = kova::platform;

namespace kova {
namespace {

// An extraction folder that this library made holds this mark at its top. The mark
// names the folder's own identity, so a copy of the folder carries no valid mark.
const fs::path EXTRACTION_MARK = ".kova-extraction";

const char* const MOVE_OR_RENAME = "Move it away or rename the KOVA ZIP file.";
const char* const OWN_TMPDIR_OR_RENAME = "Set TMPDIR to a folder of your own, or rename the KOVA ZIP file.";

InstallError refusal(const fs::path& folder, const std::string& reason, const char* advice)
{
    return InstallError(toString("Unable to extract the KOVA ZIP to ", quoted(folder), ": ", reason, ". ", advice));
}

// The system's reason, without the full stop and line break that Windows' texts end in.
std::string reasonText(const std::error_code& code)
{
    std::string text = code.message();
    while (!text.empty() && (text.back() == '.' || std::isspace(static_cast<unsigned char>(text.back()))))
        text.pop_back();
    return text;
}

// Runs a step of clearing or creating the folder; a file-system error of the step becomes
// the library's own refusal, which says what failed on which item, and why.
template <typename Step>
auto attempt(const fs::path& folder, const char* action, const char* advice, Step step)
{
    try {
        return step();
    } catch (const fs::filesystem_error& error) {
        const fs::path& item = error.path1().empty() ? folder : error.path1();
        throw refusal(folder, toString(action, ' ', quoted(item), ": ", reasonText(error.code())), advice);
    }
}

std::string markText(const fs::path& folder)
{
    return "KOVA extraction folder " + platform::itemIdentity(folder) + '\n';
}

// Marks the folder that the install has just created. When the mark cannot be written
// (a full disk), the folder goes again, so that it does not stand in the way of the
// next install unmarked.
void markExtractionFolder(const fs::path& folder)
{
    const fs::path mark = folder / EXTRACTION_MARK;
    std::error_code reason;
    try {
        const std::string text = markText(folder);
        errno = 0;
        std::ofstream stream(mark, std::ios::binary | std::ios::trunc);
        stream << text;
        stream.close();
        if (stream) {
            // Whatever the umask: a mark that others may write to is no mark.
            fs::permissions(mark, fs::perms::owner_read | fs::perms::owner_write);
            return;
        }
        reason = std::error_code(errno ? errno : EIO, std::generic_category());
    } catch (const fs::filesystem_error& error) {
        reason = error.code();
    }
    std::error_code ignored;
    fs::remove(mark, ignored);
    try {
        platform::removeEmptyFolder(folder);
    } catch (const fs::filesystem_error&) {
        // Something else is in it now; it stays.
    }
    throw InstallError(toString("Unable to mark the extraction directory ", quoted(folder), ": ", reasonText(reason)));
}

// A mark is the user's own regular file at the folder's top, with no other name and
// written by nobody else, that names the folder itself.
bool isMarkedExtractionFolder(const fs::path& folder)
{
    const platform::WalkedFolder top(folder);
    const std::vector<fs::path> names = top.names();
    if (std::find(names.begin(), names.end(), EXTRACTION_MARK) == names.end())
        return false;
    const platform::ItemStatus mark = top.status(EXTRACTION_MARK);
    if (mark.kind != platform::ItemStatus::FILE || !mark.own || mark.links != 1 || mark.othersMayWrite)
        return false;
    const std::string expected = markText(folder);
    return top.read(EXTRACTION_MARK, expected.size() + 1) == expected;
}

// An empty mark at the top of a folder: what an install left when the disk was full.
bool isEmptyMark(const fs::path& name, const platform::ItemStatus& status)
{
    return name == EXTRACTION_MARK && status.kind == platform::ItemStatus::FILE && status.size == 0;
}

// The folder of that name, entered by the walk of the folder at the place. Something
// that is no longer a folder when the walk enters it (a link swapped in) is not entered.
platform::WalkedFolder enter(const fs::path& place, const platform::WalkedFolder& folder, const fs::path& name)
{
    try {
        return folder.enter(name);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::too_many_symbolic_link_levels || error.code() == std::errc::not_a_directory)
            throw refusal(place,
                          toString(quoted(folder.path() / name), " in it changed while the installer was reading it"),
                          MOVE_OR_RENAME);
        throw;
    }
}

// What a look through a folder of the user's at the place found.
struct Contents
{
    // Folders only, at every depth: no file, no link, nothing else (but an empty mark at
    // the top). Such a folder loses nothing when it goes: an earlier install whose mark a
    // temporary-files cleaner took, or one that ended before it wrote its mark.
    bool onlyFolders = true;
    bool holdsRelease = false;  // found by its identity
};

// Looks through the folder at the place and everything below it; links are not entered.
// Nobody but the user may have put anything in it or changed it: every item in it must
// be the user's, and neither it nor any folder in it that others can reach (through
// folders that let them enter) may let others write. The first item that fails raises
// the refusal that names it; nothing is changed.
void survey(const fs::path& place, const platform::WalkedFolder& folder, const std::string& release,
            Contents& contents, bool reachable = true, bool top = true)
{
    const platform::ItemStatus self = folder.status();
    if (top && !self.own)
        throw refusal(place, "it belongs to another user", OWN_TMPDIR_OR_RENAME);
    if (reachable && self.othersMayWrite) {
        if (top)
            throw refusal(place, "others may write to it", MOVE_OR_RENAME);
        throw refusal(place, toString("it holds ", quoted(folder.path()), ", which others may write to"),
                      MOVE_OR_RENAME);
    }
    for (const fs::path& name : folder.names()) {
        if (folder.identity(name) == release) {
            contents.holdsRelease = true;
            return;
        }
        const platform::ItemStatus status = folder.status(name);
        if (!status.own)
            throw refusal(place, toString("it holds ", quoted(folder.path() / name), ", which belongs to another user"),
                          MOVE_OR_RENAME);
        if (status.kind == platform::ItemStatus::FOLDER) {
            survey(place, enter(place, folder, name), release, contents, reachable && self.othersMayEnter, false);
            if (contents.holdsRelease)
                return;
        } else if (!top || !isEmptyMark(name, status)) {
            contents.onlyFolders = false;
        }
    }
}

// Removes a tree of folders bottom-up, each with a call that removes only an empty
// folder: a file put there meanwhile fails the removal instead of being lost.
void removeFolders(const fs::path& place, const platform::WalkedFolder& folder, bool top = true)
{
    for (const fs::path& name : folder.names()) {
        const platform::ItemStatus status = folder.status(name);
        if (top && isEmptyMark(name, status)) {
            folder.removeFile(name);
        } else if (status.kind == platform::ItemStatus::FOLDER) {
            removeFolders(place, enter(place, folder, name), false);
            folder.removeEmptyFolder(name);
        } else {
            folder.removeEmptyFolder(name);
        }
    }
}

// Deletes what an earlier run left in its marked folder; links go as links. The mark
// stays: a run that ends part-way leaves a folder that is still marked, which the next
// install empties.
void emptyFolder(const fs::path& place, const platform::WalkedFolder& folder, bool top = true)
{
    for (const fs::path& name : folder.names()) {
        if (top && name == EXTRACTION_MARK)
            continue;
        if (folder.status(name).kind == platform::ItemStatus::FOLDER) {
            emptyFolder(place, enter(place, folder, name), false);
            folder.removeEmptyFolder(name);
        } else {
            folder.removeFile(name);
        }
    }
}

// Whether the path, as it is given, names the place or an item below it.
bool startsWith(const fs::path& path, const fs::path& place)
{
    auto element = path.begin();
    for (const fs::path& placeElement : place) {
        if (element == path.end() || *element != placeElement)
            return false;
        ++element;
    }
    return true;
}

// The release at the place itself can only be moved out of the temporary folder: under
// another name it would be its own extraction place again.
InstallError releaseLiesThere(const fs::path& folder, bool atThePlaceItself)
{
    return refusal(folder, "the KOVA ZIP file itself lies there",
                   atThePlaceItself ? "Move the KOVA ZIP file out of the temporary folder."
                                    : "Move the KOVA ZIP file elsewhere or rename it.");
}

// What stands at the place may go: it is the user's own, nobody else could have changed
// it, and it neither is nor holds the release. Returns what a folder there holds, or
// raises the refusal that says why not, having changed nothing.
Contents requireClearable(const fs::path& folder, const fs::path& zip)
{
    const auto [given, place] = attempt(folder, "cannot read", MOVE_OR_RENAME, [&] {
        return std::pair(fs::absolute(zip).lexically_normal(), fs::absolute(folder).lexically_normal());
    });
    if (startsWith(given, place))
        throw releaseLiesThere(folder, given == place);
    if (!attempt(folder, "cannot read the owner of", MOVE_OR_RENAME, [&] { return platform::isOwnItem(folder); }))
        throw refusal(folder, "it belongs to another user", OWN_TMPDIR_OR_RENAME);
    // A link goes as a link: nothing behind it is deleted.
    if (platform::isLink(folder))
        return {};
    // Compared by identity, whatever path led to the release: a check that cannot be
    // completed fails the install.
    const char* const FIND_RELEASE = "cannot tell whether the KOVA ZIP file lies there:";
    const std::string release =
        attempt(folder, FIND_RELEASE, MOVE_OR_RENAME, [&] { return platform::itemIdentity(zip); });
    const bool isFolder = attempt(folder, "cannot read", MOVE_OR_RENAME, [&] { return fs::is_directory(folder); });
    if (!isFolder) {
        if (attempt(folder, FIND_RELEASE, MOVE_OR_RENAME, [&] { return platform::entryIdentity(folder); }) == release)
            throw releaseLiesThere(folder, true);
        throw refusal(folder, "a file that no install of this installer made lies there", MOVE_OR_RENAME);
    }
    const platform::WalkedFolder top =
        attempt(folder, "cannot read", MOVE_OR_RENAME, [&] { return platform::WalkedFolder(folder); });
    Contents contents;
    attempt(folder, FIND_RELEASE, MOVE_OR_RENAME, [&] { survey(folder, top, release, contents); });
    if (contents.holdsRelease)
        throw releaseLiesThere(folder, false);
    return contents;
}

// Removes what an earlier run left at the place, once requireClearable allowed it. True
// when the place is a marked folder, which stays, emptied.
bool clear(const fs::path& folder, const Contents& contents, InstallLogger& logger)
{
    const bool link = platform::isLink(folder);
    const bool marked = !link && attempt(folder, "cannot read", MOVE_OR_RENAME, [&] {
        return isMarkedExtractionFolder(folder);
    });
    if (!link && !marked && !contents.onlyFolders)
        throw refusal(folder, "it holds files that no install of this installer marked", MOVE_OR_RENAME);

    logger.info("Deleting what an earlier run left in ", quoted(folder), "...");
    attempt(folder, "cannot delete", MOVE_OR_RENAME, [&] {
        if (link) {
            platform::removeLink(folder);
            return;
        }
        const platform::WalkedFolder top(folder);
        if (marked) {
            emptyFolder(folder, top);
        } else {
            removeFolders(folder, top);
            platform::removeEmptyFolder(folder);
        }
    });
    // Now as private as a folder that the install makes.
    if (marked)
        attempt(folder, "cannot take the rights of others away from", MOVE_OR_RENAME,
                [&] { platform::WalkedFolder(folder).takeRightsFromOthers(); });
    return marked;
}

}

void prepareTemporaryFolder(const fs::path& folder)
{
    const platform::PathExposure exposure = [&] {
        try {
            return platform::createSafeFolder(folder);
        } catch (const fs::filesystem_error& error) {
            const fs::path& item = error.path1().empty() ? folder : error.path1();
            throw InstallError(toString("Unable to extract the KOVA ZIP to the temporary folder ", quoted(folder),
                                        ": cannot open or create ", quoted(item), ": ", reasonText(error.code()),
                                        ". Make sure that the temporary folder can be written to."));
        }
    }();
    if (exposure.kind == platform::PathExposure::NONE)
        return;
    // Which folder "it" is when the failing one is not the temporary folder as it was named.
    std::string where;
    if (exposure.kind != platform::PathExposure::OTHERS_LINK) {
        std::error_code ignored;
        const fs::path named = platform::withoutTrailingSeparators(fs::absolute(folder, ignored).lexically_normal());
        if (!exposure.isEnd)
            where = ", which lies in " + quoted(exposure.item);
        else if (exposure.item != named)
            where = ", which leads to " + quoted(exposure.item);
    }
    std::string reason = "it changed while the installer was checking it";
    const char* advice = "Try again.";
    if (exposure.kind != platform::PathExposure::CHANGED) {
        reason = exposure.kind == platform::PathExposure::OTHER_OWNER      ? "it belongs to another user"
                 : exposure.kind == platform::PathExposure::OPEN_TO_OTHERS ? "others may write to it"
                 : "it is reached through another user's link " + quoted(exposure.item);
        advice = "Set TMPDIR to a folder of your own.";
    }
    throw InstallError(toString("Unable to extract the KOVA ZIP to the temporary folder ", quoted(folder), where, ": ",
                                reason, ". ", advice));
}

void prepareExtractionFolder(const fs::path& folder, const fs::path& zip, InstallLogger& logger)
{
    const bool present = attempt(folder, "cannot read", MOVE_OR_RENAME,
                                 [&] { return platform::isLink(folder) || fs::exists(folder); });
    if (present) {
        const Contents contents = requireClearable(folder, zip);
        if (clear(folder, contents, logger))
            return;
    }
    // Only a folder that this call creates is marked and extracted into: whatever was
    // put there since the checks above stays as it is.
    if (!attempt(folder, "cannot create", "Make sure that the temporary folder can be written to.",
                 [&] { return platform::createPrivateFolder(folder); }))
        throw refusal(folder, "something else appeared there while the installer was creating it", MOVE_OR_RENAME);
    markExtractionFolder(folder);
}

void refuseEntriesOverTheMark(const fs::path& zip, const fs::path& folder)
{
    // The folder holds nothing but its mark now: a first name that the system finds there
    // is one that it takes for the mark's, in whatever case or short form.
    const std::string mark = attempt(folder, "cannot read", MOVE_OR_RENAME,
                                     [&] { return platform::entryIdentity(folder / EXTRACTION_MARK); });
    std::set<fs::path> checked;
    ZIPArchive archive(zip, nullptr);
    while (const std::optional<ZIPArchiveEntry> entry = archive.nextEntry()) {
        fs::path name;
        try {
            name = entry->getPath();
        } catch (const fs::filesystem_error&) {
            continue;  // the extraction refuses a name that cannot be read
        }
        fs::path first;
        for (const fs::path& element : name) {
            if (!element.empty() && element != ".") {
                first = element;
                break;
            }
        }
        // A name that leads elsewhere is the reader's to refuse.
        if (first.empty() || first == ".." || name.has_root_path() || !checked.insert(first).second)
            continue;
        std::string identity;
        try {
            identity = platform::entryIdentity(folder / first);
        } catch (const fs::filesystem_error&) {
            continue;  // nothing there by that name
        }
        if (identity == mark)
            throw InstallError(toString("Refusing ZIP archive entry \"", shownText(fixPath(name)),
                                        "\": it would be written over the installer's mark of the extraction folder"));
    }
}

}
