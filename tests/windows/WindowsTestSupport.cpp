/*
 * Provides an environment lookup and two scoped helpers: TempFolder creates a new, uniquely
 * numbered temporary folder and deletes it on destruction, and MovedAside renames an item aside
 * and back.
 */
#include "WindowsTestSupport.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include <process.h>

namespace fs = std::filesystem;

namespace kova::test {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

TempFolder::TempFolder()
{
    const std::string stem = "kova-test-" + std::to_string(_getpid()) + '-';
    // create_directory returns false for an existing folder, so for process 42 the names
    // kova-test-42-0, then -1, and so on are tried until one is new.
    for (int attempt = 0;; ++attempt) {
        folder = fs::temp_directory_path() / (stem + std::to_string(attempt));
        if (fs::create_directory(folder))
            return;
    }
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::string TempFolder::text() const
{
    return folder.u8string();
}

MovedAside::MovedAside(fs::path item) : item(std::move(item))
{
    requireDisposablePrefix();
    aside = this->item;
    aside += ".moved-aside";
    // A failed rename throws, so no destructor runs and nothing is renamed back.
    fs::rename(this->item, aside);
}

MovedAside::~MovedAside()
{
    std::error_code ignored;
    fs::rename(aside, item, ignored);
}

}
