// The DLL's side of `make bench` (bench/run.sh), run under Wine. Each work is
// timed inside this process, so Wine's start-up does not count; where the
// peer is cmd, it is started from here as well, and the start of an idle
// "cmd /c rem" is measured alongside so that cmd's own start can be taken
// off. Prints "name seconds" lines for the driver to turn into ratios.
//
//   qmbench cipher CALLS             EncryptBuf of 48 KiB, median seconds a call
//   qmbench md5 PATH                 GetFileMD5 of the file: median seconds of 3 calls, digest
//   qmbench dirsize FOLDER BYTES     GetDirSize and "dir /s /a" of FOLDER
//   qmbench deltree OURS THEIRS      DelDirectory(OURS) and "rd /s /q THEIRS"
//   qmbench runner FOLDER            RunGameCfg against a batch file of cmd
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qmComm.h"

namespace {

double Now() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename Work>
double Seconds(Work work) {
    const double start = Now();
    work();
    return Now() - start;
}

// Seconds from start to end of a command line run by cmd; negative when
// cmd cannot be started.
double RunCmd(const std::string& arguments) {
    std::string line = "cmd /c " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = Now();
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    const double seconds = Now() - start;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return seconds;
}

// The start of cmd alone, the median of five.
double CmdStart() {
    std::vector<double> seconds;
    for (int i = 0; i < 5; ++i) seconds.push_back(RunCmd("rem"));
    return Median(seconds);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int Fail(const char* what) {
    std::fprintf(stderr, "qmbench: %s\n", what);
    return 1;
}

// 48 KiB of text without zero bytes, the same in every run.
int Cipher(int calls) {
    std::string text(48 * 1024, ' ');
    unsigned x = 12345;
    for (char& c : text) c = static_cast<char>(1 + ((x = x * 1103515245 + 12345) >> 16) % 255);
    std::vector<char> dest((text.size() + 2) / 3 * 4 + 1);
    std::vector<double> seconds;
    if (!EncryptBuf("a pass phrase", text.c_str(), dest.data())) return Fail("EncryptBuf failed");
    for (int i = 0; i < calls; ++i)
        seconds.push_back(Seconds([&] { EncryptBuf("a pass phrase", text.c_str(), dest.data()); }));
    std::printf("EncryptBuf %.9f\n", Median(seconds));
    return 0;
}

// The median of three calls: one call of a second and more catches the
// machine's noise whole, where openssl's figure is an average over a second.
int FileMd5(const std::string& path) {
    if (path.size() > 255) return Fail("path longer than 255 bytes");
    const std::string shortString = std::string(1, static_cast<char>(path.size())) + path;
    std::string digest;
    std::vector<double> seconds;
    for (int i = 0; i < 3; ++i) {
        seconds.push_back(Seconds(
            [&] { digest = GetFileMD5(reinterpret_cast<const unsigned char*>(shortString.data())); }));
    }
    std::printf("GetFileMD5 %.6f %s\n", Median(seconds), digest.c_str());
    return 0;
}

// Three turns of each, alternating; the medians.
int DirSize(const std::string& folder, long long expected) {
    std::vector<double> ours, peer;
    for (int i = 0; i < 3; ++i) {
        long long total = 0;
        ours.push_back(Seconds([&] { total = GetDirSize((folder + "\\*.*").c_str()); }));
        peer.push_back(RunCmd("dir /s /a \"" + folder + "\" > NUL"));
        if (total != expected) {
            std::fprintf(stderr, "qmbench: GetDirSize gave %lld, expected %lld\n", total, expected);
            return 1;
        }
    }
    std::printf("GetDirSize %.6f\ndir %.6f\ncmd %.6f\n", Median(ours), Median(peer), CmdStart());
    return 0;
}

// Ours first or the peer first, as the driver alternates them.
int DelTree(const std::string& ours, const std::string& theirs, bool peerFirst) {
    double peer = 0, mine = 0;
    if (peerFirst) peer = RunCmd("rd /s /q \"" + theirs + "\"");
    mine = Seconds([&] { DelDirectory(ours.c_str(), nullptr); });
    if (!peerFirst) peer = RunCmd("rd /s /q \"" + theirs + "\"");
    if (Exists(ours) || Exists(theirs)) return Fail("a tree was left behind");
    std::printf("DelDirectory %.6f\nrd %.6f\ncmd %.6f\n", mine, peer, CmdStart());
    return 0;
}

int g_lines = 0;
void __stdcall CountLine(const char*) { ++g_lines; }

// RunGameCfg of the scripts the driver wrote into FOLDER: plain.txt (3,500
// set lines, against bench.bat with as many set lines run by cmd), c3500.dat
// and c7000.dat (containers, as a plain script cannot hold 7,000 lines) and
// tiny.txt (one comment: the fixed cost of a run). A and B alternate.
int Runner(const std::string& folder) {
    const std::string game = folder + "\\", exe = folder + "\\game.exe";
    auto run = [&](const char* script, int expectedLines) {
        g_lines = 0;
        const std::string path = folder + "\\" + script;
        const double seconds = Seconds([&] { RunGameCfg(game.c_str(), exe.c_str(), path.c_str(), "", CountLine); });
        return g_lines == expectedLines ? seconds : -1.0;
    };
    // Log lines: the banner, twelve of the variables, the start, one a set
    // line and the end.
    constexpr int kFixed = 15;
    // Our runs take milliseconds, cmd's a tenth of a second and more: ours
    // are repeated more often, and the growth is taken as the median of
    // the ratios of neighbouring 7,000- and 3,500-line runs.
    std::vector<double> plain, batch, start, growth, tiny;
    for (int i = 0; i < 15; ++i) {
        plain.push_back(run("plain.txt", kFixed + 3500));
        if (i % 3 == 0) {
            batch.push_back(RunCmd("\"" + folder + "\\bench.bat\""));
            start.push_back(RunCmd("rem"));
        }
        const double c3500 = run("c3500.dat", kFixed + 3500), c7000 = run("c7000.dat", kFixed + 7000);
        tiny.push_back(run("tiny.txt", kFixed));
        if (c3500 < 0 || c7000 < 0) return Fail("a run logged other lines than expected");
        growth.push_back(c7000 / c3500);
    }
    for (const auto* times : {&plain, &tiny})
        if (std::count(times->begin(), times->end(), -1.0)) return Fail("a run logged other lines than expected");
    std::printf("RunGameCfg %.6f\nbatch %.6f\ncmd %.6f\nRunGameCfg7000/3500 %.4f\nRunGameCfgStart %.6f\n",
                Median(plain), Median(batch), Median(start), Median(growth), Median(tiny));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "cipher" && argc == 3) return Cipher(std::max(1, std::atoi(argv[2])));
    if (what == "md5" && argc == 3) return FileMd5(argv[2]);
    if (what == "dirsize" && argc == 4) return DirSize(argv[2], std::atoll(argv[3]));
    if (what == "deltree" && (argc == 4 || argc == 5)) return DelTree(argv[2], argv[3], argc == 5);
    if (what == "runner" && argc == 3) return Runner(argv[2]);
    std::fprintf(stderr, "usage: qmbench cipher CALLS | md5 PATH | dirsize FOLDER BYTES | deltree OURS THEIRS [peer-first]"
                         " | runner FOLDER\n");
    return 2;
}
