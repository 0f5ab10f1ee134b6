// The peer of EncryptBuf in `make bench`: Crypto++'s CAST-256 in CFB mode
// with one-byte feedback, native, on 48 KiB with its key set up each call
// (a 160-bit key, as EncryptBuf's). Prints the median seconds of a call.
//   bench_peer_cipher CALLS
#include <crypto++/cast.h>
#include <crypto++/modes.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    const int calls = argc == 2 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<std::uint8_t> text(48 * 1024), out(text.size());
    unsigned x = 12345;
    for (auto& b : text) b = std::uint8_t(1 + ((x = x * 1103515245 + 12345) >> 16) % 255);
    const std::uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const std::uint8_t iv[16] = {};

    std::vector<double> seconds;
    for (int i = 0; i <= calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        CryptoPP::CFB_Mode<CryptoPP::CAST256>::Encryption cfb(key, sizeof key, iv, 1);
        cfb.ProcessData(out.data(), text.data(), text.size());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (i > 0) seconds.push_back(took.count());  // the first call warms the caches
    }
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    std::printf("CryptoPP %.9f\n", n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2);
    return 0;
}
