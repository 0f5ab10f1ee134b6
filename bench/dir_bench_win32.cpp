// GetDirSize against "cmd /c dir /s" and DelDirectory against
// "cmd /c rd /s /q" of the same system, on trees of 20,000 files in 1,000
// folders, best of three rounds each. cmd's figures are given as measured
// and less the start of an idle "cmd /c rem"; the ratios use the latter, the
// stricter comparison.
//   bench_dir.exe WORK_FOLDER
// WORK_FOLDER must not exist; it is made and removed again.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "qmComm.h"

namespace {

// The tree holds 20,000 files of 100 bytes each, 2,000,000 bytes in all.
constexpr int kTopFolders = 50, kSubFolders = 19, kFilesPerFolder = 20, kFileSize = 100, kRounds = 3;
// 50 top folders of 19 subfolders each, plus the 50 themselves: 1,000
// folders of 20 files each.

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // Counter over frequency gives seconds; only the difference of two readings is ever used.
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void WriteFiles(const std::string& folder) {
    // The 100-byte content is built once and shared by every file of every tree.
    static const std::string bytes(kFileSize, 'b');
    for (int i = 0; i < kFilesPerFolder; ++i) {
        std::string name = folder + "\\file" + std::to_string(i) + ".dat";
        HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, bytes.data(), kFileSize, &written, nullptr);
        CloseHandle(file);
    }
}

void BuildTree(const std::string& root) {
    CreateDirectoryA(root.c_str(), nullptr);
    for (int top = 0; top < kTopFolders; ++top) {
        std::string folder = root + "\\dir" + std::to_string(top);
        CreateDirectoryA(folder.c_str(), nullptr);
        WriteFiles(folder);
        for (int sub = 0; sub < kSubFolders; ++sub) {
            std::string child = folder + "\\sub" + std::to_string(sub);
            CreateDirectoryA(child.c_str(), nullptr);
            WriteFiles(child);
        }
    }
}

// Seconds from start to end of a command line run by cmd.
double RunCmd(const std::string& arguments) {
    // CreateProcessA may write into its command-line buffer, so it is given line.data() of a
    // modifiable string rather than a literal.
    std::string line = "cmd /c " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The clock starts before CreateProcessA, so the figure includes cmd's own start, which Report
    // later takes off.
    double start = Now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    double seconds = Now() - start;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return seconds;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Report(const char* ours, double oursSeconds, const char* peer, double peerSeconds, double startSeconds) {
    // The 1e-6 s floor keeps the ratio finite when cmd's measured time is no more than its idle
    // start.
    double peerWork = std::max(peerSeconds - startSeconds, 1e-6);
    std::printf("%-14s %8.3f s\n", ours, oursSeconds);
    std::printf("%-14s %8.3f s (%.3f s less cmd's start)\n", peer, peerSeconds, peerWork);
    std::printf("ratio %s / %s: %.2f (against cmd as measured: %.2f)\n\n", ours, peer, oursSeconds / peerWork,
                oursSeconds / peerSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_dir WORK_FOLDER\n");
        return 2;
    }
    const std::string work = argv[1];
    // Exists is asked first so that an existing folder is refused rather than used.
    if (Exists(work) || !CreateDirectoryA(work.c_str(), nullptr)) {
        std::fprintf(stderr, "%s exists already or cannot be made\n", work.c_str());
        return 2;
    }
    // 50 * 20 * 20 * 100 = 2,000,000, the total GetDirSize must report for the sized tree.
    const long long expected = 1LL * kTopFolders * (kSubFolders + 1) * kFilesPerFolder * kFileSize;

    double start = 1e9;
    // The fastest of three idle cmd runs is taken as cmd's start, the figure taken off every cmd
    // time.
    for (int round = 0; round < kRounds; ++round) start = std::min(start, RunCmd("rem"));

    const std::string sized = work + "\\sized";
    BuildTree(sized);
    double ours = 1e9, peer = 1e9;
    long long total = 0;
    for (int round = 0; round < kRounds; ++round) {
        double t0 = Now();
        // GetDirSize is handed a search pattern, so "\\*.*" is appended to the folder.
        total = GetDirSize((sized + "\\*.*").c_str());
        ours = std::min(ours, Now() - t0);
        // "> NUL" throws away dir's listing, so cmd spends no time writing it to the console.
        peer = std::min(peer, RunCmd("dir /s /a \"" + sized + "\" > NUL"));
    }
    // A wrong total stops the run before any figure is printed.
    if (total != expected) {
        std::fprintf(stderr, "GetDirSize gave %lld, expected %lld\n", total, expected);
        return 1;
    }
    std::printf("%d files in %d folders; cmd /c rem: %.3f s\n\n", kTopFolders * (kSubFolders + 1) * kFilesPerFolder,
                kTopFolders * (kSubFolders + 1), start);
    Report("GetDirSize", ours, "dir /s", peer, start);
    // The sized tree is removed before the delete rounds build their own trees.
    DelDirectory(sized.c_str(), nullptr);

    ours = peer = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // Each round builds two fresh trees because both deletions use them up; building them lies
        // outside the timed spans.
        const std::string mine = work + "\\mine", theirs = work + "\\theirs";
        BuildTree(mine);
        BuildTree(theirs);
        double t0 = Now();
        DelDirectory(mine.c_str(), nullptr);
        ours = std::min(ours, Now() - t0);
        peer = std::min(peer, RunCmd("rd /s /q \"" + theirs + "\""));
        // A tree left behind means a deletion did not finish, and its time would not be
        // comparable.
        if (Exists(mine) || Exists(theirs)) {
            std::fprintf(stderr, "a tree was left behind\n");
            return 1;
        }
    }
    Report("DelDirectory", ours, "rd /s /q", peer, start);
    // RemoveDirectoryA removes only an empty folder; by this point all three trees are gone.
    RemoveDirectoryA(work.c_str());
    return 0;
}
