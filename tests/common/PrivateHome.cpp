// Linked into a test program, this gives it a home folder of its own: before main() runs,
// HOME and the XDG base and runtime folders point into a new temporary folder, which is
// deleted once main() has returned. What the program or Qt writes there (the file dialogs'
// history in .config/QtProject.conf, caches, the runtime folder) stays out of the user's
// own folders and out of the shared temporary folder. POSIX only.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace {

class PrivateHome
{
public:
    PrivateHome()
    {
        std::error_code error;
        std::filesystem::path parent = std::filesystem::temp_directory_path(error);
        if (error)
            parent = "/tmp";
        std::string pattern = (parent / "kova-test-home-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("Cannot make a home folder for the tests");
            std::exit(1);
        }
        folder = pattern;
        set("HOME", folder);
        set("XDG_CONFIG_HOME", folder + "/.config");
        set("XDG_DATA_HOME", folder + "/.local/share");
        set("XDG_STATE_HOME", folder + "/.local/state");
        set("XDG_CACHE_HOME", folder + "/.cache");
        // Qt wants the runtime folder to exist and to be the user's alone.
        const std::string runtime = folder + "/runtime";
        if (mkdir(runtime.c_str(), 0700) != 0) {
            std::perror("Cannot make a runtime folder for the tests");
            std::exit(1);
        }
        set("XDG_RUNTIME_DIR", runtime);
    }

    ~PrivateHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

    std::string folder;
};

const PrivateHome home;

}
