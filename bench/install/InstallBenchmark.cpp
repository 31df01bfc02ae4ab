// Install timings of KOVAInstall on a release whose KOVA Mod tree holds many small files.
//
//   kova_bench_install [file count] [work folder]
//
// Builds a test tree (fake system folder, game and documents folders) in the work
// folder (default: the system's temporary folder), writes a release ZIP whose KOVA Mod
// tree holds the given number of files (default 20,000), and times a simulated and a
// real install, each logging into memory as the installer's log does. For comparison
// it extracts the same ZIP once more and times a plain `cp -r` and `mv` of its KOVA Mod
// tree, and a rename of each of its files without logging. Every moved file logs one line, so the time per file shows whether logging
// keeps the install linear.

#include "KOVAInstall/FileOperations.h"
#include "KOVAInstall/Install.h"
#include "KOVAInstall/InstallLogger.h"
#include "KOVAInstall/ZIPArchive.h"
#include "TestTree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace kova::test;

namespace {

constexpr std::size_t FILES_PER_FOLDER = 200;
const char* const SCRIPTS_IN_RELEASE[] = {"Client.py", "CommandClient.py", "Log.py", "Message.py",
                                          "SimulationClient.py"};

// Keeps every message, as the installer's log view does.
class MemoryLogger : public InstallLogger
{
public:
    void info(const std::string& message) override { lines.push_back(message); }
    void warn(const std::string& message) override { lines.push_back(message); }
    void error(const std::string& message) override { lines.push_back(message); }
    void debug(const std::string& message) override { lines.push_back(message); }

    std::vector<std::string> lines;
};

double seconds(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double shell(const std::string& command)
{
    return seconds([&] {
        if (std::system(command.c_str()) != 0) {
            std::cerr << "failed: " << command << '\n';
            std::exit(1);
        }
    });
}

std::string shellQuoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// The release entries plus generated files, so that KOVA Mod holds fileCount files.
std::vector<ZipEntry> benchmarkEntries(std::size_t fileCount)
{
    std::vector<ZipEntry> entries = installableReleaseEntries();
    const std::size_t generated = fileCount - std::size(SCRIPTS_IN_RELEASE);
    entries.push_back({"KOVA Mod/data/", {}, true, {}});
    for (std::size_t i = 0; i < generated; ++i) {
        const std::string folder = "KOVA Mod/data/" + std::to_string(i / FILES_PER_FOLDER) + "/";
        if (i % FILES_PER_FOLDER == 0)
            entries.push_back({folder, {}, true, {}});
        entries.push_back({folder + "file" + std::to_string(i) + ".py",
                           "# generated script " + std::to_string(i) + "\n", false, {}});
    }
    return entries;
}

void requireComplete(const MemoryLogger& logger, const char* run)
{
    if (logger.lines.empty() || logger.lines.back().rfind("Installation complete", 0) != 0
        && logger.lines.back().rfind("Simulate: This is the end", 0) != 0) {
        std::cerr << run << " install did not complete: "
                  << (logger.lines.empty() ? "no log" : logger.lines.back()) << '\n';
        std::exit(1);
    }
}

void report(const char* what, double time, std::size_t files, std::size_t lines)
{
    std::printf("%-34s %8.3f s  %7.2f us/file  %7zu log lines\n", what, time, time * 1e6 / files, lines);
}

int usage()
{
    std::cerr << "usage: kova_bench_install [file count] [work folder]\n";
    return 2;
}

// A count written in decimal digits only, that fits.
bool parseCount(const std::string& text, std::size_t& count)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    count = std::stoul(text);
    return true;
}

int run(std::size_t fileCount, const fs::path& workFolder)
{
    TestTree tree(workFolder);
    const fs::path zip = tree.root() / "KOVA_bench.zip";
    writeZip(zip, benchmarkEntries(fileCount));
    std::printf("release ZIP: %zu files in KOVA Mod, %.1f MB, tree %s\n", fileCount,
                fs::file_size(zip) / 1048576.0, tree.root().c_str());

    MemoryLogger simulated;
    const double simulateTime = seconds([&] {
        install(zip.string(), tree.installDir().string(), tree.docsDir().string(), OPTION_SIMULATE, simulated);
    });
    requireComplete(simulated, "simulated");
    fs::remove_all(tree.extractionDir(zip));

    MemoryLogger real;
    const double realTime = seconds([&] {
        install(zip.string(), tree.installDir().string(), tree.docsDir().string(), 0, real);
    });
    requireComplete(real, "real");

    // The same extraction alone, then plain copies and moves of its KOVA Mod tree.
    const fs::path baseline = tree.root() / "baseline";
    const double extractTime = seconds([&] { ZIPArchive(zip, nullptr).extractAll(baseline / "extracted"); });
    const fs::path modTree = baseline / "extracted/KOVA Mod";
    const double copyTime = shell("cp -r " + shellQuoted(modTree) + " " + shellQuoted(baseline / "copied"));
    const double moveTime = shell("mv " + shellQuoted(modTree) + " " + shellQuoted(baseline / "moved"));
    // mv of a whole tree is one rename; the peer of the install's moves is a rename per file.
    const fs::path eachTree = baseline / "each";
    const double renameEachTime = seconds([&] {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(baseline / "moved")) {
            const fs::path target = eachTree / entry.path().lexically_relative(baseline / "moved");
            if (entry.is_directory())
                fs::create_directories(target);
            else
                fs::rename(entry.path(), target);
        }
    });

    report("simulated install", simulateTime, fileCount, simulated.lines.size());
    report("real install", realTime, fileCount, real.lines.size());
    report("extraction alone (no logger)", extractTime, fileCount, 0);
    report("real install minus extraction", realTime - extractTime, fileCount, 0);
    report("cp -r of KOVA Mod", copyTime, fileCount, 0);
    report("mv of KOVA Mod (one rename)", moveTime, fileCount, 0);
    report("rename of each file (no log)", renameEachTime, fileCount, 0);
    std::printf("ratio real install / cp -r: %.2f, (install - extraction) / cp -r: %.2f, "
                "simulated / cp -r: %.2f\n",
                realTime / copyTime, (realTime - extractTime) / copyTime, simulateTime / copyTime);
    return 0;
}

}

int main(int argc, char** argv)
{
    std::size_t fileCount = 20000;
    if (argc > 3 || (argc > 1 && !parseCount(argv[1], fileCount)))
        return usage();
    if (fileCount < std::size(SCRIPTS_IN_RELEASE)) {
        std::cerr << "at least " << std::size(SCRIPTS_IN_RELEASE) << " files\n";
        return 2;
    }
    try {
        return run(fileCount, argc > 2 ? fs::path(argv[2]) : fs::path());
    } catch (const std::exception& error) {
        std::cerr << "kova_bench_install: " << error.what() << '\n';
        return 1;
    }
}
