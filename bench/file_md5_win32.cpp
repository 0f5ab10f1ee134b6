// Times one GetFileMD5 call inside the process, so that Wine's start-up
// does not count: prints the digest text and the seconds it took.
#include <cstdio>
#include <cstring>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "qmComm.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) > 255) {
        std::fprintf(stderr, "usage: bench_file_md5 PATH (at most 255 bytes)\n");
        return 2;
    }
    const std::string path = std::string(1, char(std::strlen(argv[1]))) + argv[1];
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const char* digest = GetFileMD5(reinterpret_cast<const unsigned char*>(path.data()));
    QueryPerformanceCounter(&end);
    std::printf("%s %.3f\n", digest, double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart));
    return 0;
}
