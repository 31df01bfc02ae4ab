// Extraction and validation timings of KOVAInstall's ZIP reader.
//
//   kova_bench_extract [--small] [work folder]
//
// Generates a release ZIP of about 200 MB (thousands of small files, a few large ones)
// in the work folder (default: the current folder), extracts it once with
// ZIPArchive::extractAll and once with `bsdtar -xf` on the same disk, each in its own
// process, and prints both times, their ratio and each process's peak memory. Then
// times isValidKOVAZip on an archive of 10,000 entries. --small does the same with an
// archive of about 1 MB and 1,000 entries, as a check that the benchmark works.

#include "KOVAInstall/ZIPArchive.h"
#include "KOVAInstall/ZIPValidation.h"
#include "TestZip.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kova::test::ZipEntry;

namespace {

constexpr std::size_t MB = 1024 * 1024;

struct Run
{
    double seconds;
    long peakKilobytes;
};

// Runs the command in a child process and measures its wall time and peak memory.
Run runChild(const std::vector<std::string>& command)
{
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    sync();
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << command[0] << " failed with status " << status << '\n';
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

// Compressible bytes: random letters of a small alphabet.
std::string textBytes(std::size_t size, unsigned seed)
{
    std::string bytes = kova::test::randomBytes(size, seed);
    for (char& byte : bytes)
        byte = static_cast<char>('a' + (static_cast<unsigned char>(byte) & 0x0F));
    return bytes;
}

// The sizes of one run: of the release ZIP and of the archive validated.
struct Scale
{
    int folders;
    int filesPerFolder;
    int largeFiles;
    std::size_t largeFileSize;
    int validatedEntries;
};

constexpr Scale FULL_SCALE{50, 100, 4, 40 * MB, 10000};
constexpr Scale SMALL_SCALE{4, 20, 1, 1 * MB, 1000};

std::vector<ZipEntry> largeReleaseEntries(const Scale& scale)
{
    std::vector<ZipEntry> entries = kova::test::releaseEntries();
    entries.push_back({"KOVA Mod/assets/", "", true});
    unsigned seed = 1;
    for (int folder = 0; folder < scale.folders; ++folder) {
        const std::string name = "KOVA Mod/assets/set" + std::to_string(folder) + "/";
        entries.push_back({name, "", true});
        for (int file = 0; file < scale.filesPerFolder; ++file) {
            const std::size_t size = 1024 + (seed * 7919) % (31 * 1024); // 1 KB to 32 KB
            entries.push_back({name + "file" + std::to_string(file) + ".dat",
                               textBytes(size, seed), false});
            ++seed;
        }
    }
    for (int large = 0; large < scale.largeFiles; ++large)
        entries.push_back({"KOVA Mod/assets/large" + std::to_string(large) + ".bin",
                           kova::test::randomBytes(scale.largeFileSize, seed++), false});
    return entries;
}

std::vector<ZipEntry> manyEntries(int count)
{
    std::vector<ZipEntry> entries;
    entries.push_back({"many/", "", true});
    for (int i = 0; i < count - 10; ++i)
        entries.push_back({"many/entry" + std::to_string(i) + ".txt", "entry " + std::to_string(i)});
    for (ZipEntry& entry : kova::test::releaseEntries())
        entries.push_back(entry);
    return entries;
}

struct TreeSize
{
    std::uintmax_t files = 0;
    std::uintmax_t bytes = 0;
    bool operator==(const TreeSize& other) const
    {
        return files == other.files && bytes == other.bytes;
    }
};

TreeSize treeSize(const fs::path& folder)
{
    TreeSize size;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            ++size.files;
            size.bytes += entry.file_size();
        }
    }
    return size;
}

int generate(const char* zip, const Scale& scale)
{
    kova::test::writeZip(zip, largeReleaseEntries(scale));
    return 0;
}

int extract(const char* zip, const char* root)
{
    try {
        ZIPArchive(zip, nullptr).extractAll(root);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "extraction failed: " << error.what() << '\n';
        return 1;
    }
}

int usage()
{
    std::cerr << "usage: kova_bench_extract [--small] [work folder]\n";
    return 2;
}

int run(const fs::path& workFolder, bool small)
{
    const Scale& scale = small ? SMALL_SCALE : FULL_SCALE;
    const fs::path work = fs::absolute(workFolder) / "kova-extract-bench";
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path zip = work / "KOVA-bench.zip";

    std::cout << "Generating " << zip.string() << " ..." << std::endl;
    runChild({"/proc/self/exe", "--generate", zip.string(), small ? "small" : "full"});
    std::cout << "Archive size: " << fs::file_size(zip) / MB << " MB" << std::endl;

    const fs::path ours = work / "ours";
    const fs::path theirs = work / "bsdtar";
    fs::create_directories(theirs);
    const Run ourRun = runChild({"/proc/self/exe", "--extract", zip.string(), ours.string()});
    const Run bsdtarRun = runChild({"bsdtar", "-xf", zip.string(), "-C", theirs.string()});

    const TreeSize ourSize = treeSize(ours);
    const TreeSize bsdtarSize = treeSize(theirs);
    std::printf("Extracted: %ju files, %ju MB (bsdtar: %ju files, %ju MB)%s\n", ourSize.files,
                ourSize.bytes / MB, bsdtarSize.files, bsdtarSize.bytes / MB,
                ourSize == bsdtarSize ? "" : "  MISMATCH");
    std::printf("ZIPArchive::extractAll: %.3f s, peak memory %ld KB\n", ourRun.seconds,
                ourRun.peakKilobytes);
    std::printf("bsdtar -xf:             %.3f s, peak memory %ld KB\n", bsdtarRun.seconds,
                bsdtarRun.peakKilobytes);
    std::printf("Ratio (ours / bsdtar):  %.3f (goal <= 1.1)\n", ourRun.seconds / bsdtarRun.seconds);

    const fs::path many = work / "KOVA-many.zip";
    kova::test::writeZip(many, manyEntries(scale.validatedEntries));
    const Clock::time_point start = Clock::now();
    const bool valid = isValidKOVAZipFS(many);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("isValidKOVAZip, %d entries: %.3f s (%s)\n", scale.validatedEntries, seconds,
                valid ? "valid" : "INVALID");

    fs::remove_all(work);
    return ourSize == bsdtarSize && valid ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    // The generator and the extraction run as child processes, so that the peak
    // memory of each extraction is its own (a child inherits its parent's peak).
    if (argc == 4 && std::string(argv[1]) == "--generate")
        return generate(argv[2], std::string(argv[3]) == "small" ? SMALL_SCALE : FULL_SCALE);
    if (argc == 4 && std::string(argv[1]) == "--extract")
        return extract(argv[2], argv[3]);

    bool small = false;
    fs::path workFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--small" && !small)
            small = true;
        else if (argument.empty() || argument[0] == '-' || !workFolder.empty())
            return usage();
        else
            workFolder = argument;
    }
    try {
        return run(workFolder.empty() ? fs::current_path() : workFolder, small);
    } catch (const std::exception& error) {
        std::cerr << "kova_bench_extract: " << error.what() << '\n';
        return 1;
    }
}
