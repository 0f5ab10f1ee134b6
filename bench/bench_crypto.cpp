// Throughput of our MD5 and CAST-256 CFB-8 against OpenSSL's MD5 and
// Crypto++'s CAST-256 in CFB mode with one-byte feedback, on 1 MiB buffers.
// Prints each ratio (ours / theirs, in throughput) after the table. Run it
// from a Release build with --benchmark_repetitions=5 or so.
#include <benchmark/benchmark.h>
#include <crypto++/cast.h>
#include <crypto++/modes.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "protect/cast256.h"
#include "protect/cfb8.h"
#include "protect/md5.h"

namespace {

constexpr std::size_t kSize = 1 << 20;

const std::vector<std::uint8_t>& input() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(kSize);
        std::uint32_t x = 12345;
        for (auto& b : d) b = std::uint8_t((x = x * 1103515245 + 12345) >> 16);
        return d;
    }();
    return data;
}

const std::uint8_t kKey[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const std::uint8_t kIv[16] = {};

void Md5_Ours(benchmark::State& state) {
    std::uint8_t digest[16];
    for (auto _ : state) {
        qm::Md5 md5;
        md5.Update(input());
        md5.Finish(digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void Md5_OpenSSL(benchmark::State& state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    for (auto _ : state) {
        EVP_Digest(input().data(), kSize, digest, &size, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void Cfb8_Ours(benchmark::State& state) {
    std::vector<std::uint8_t> out(kSize);
    const qm::Cast256 cipher({kKey, sizeof kKey});
    for (auto _ : state) {
        qm::Cfb8 cfb(cipher, kIv);
        cfb.Encrypt(input(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void Cfb8_Cryptopp(benchmark::State& state) {
    std::vector<std::uint8_t> out(kSize);
    for (auto _ : state) {
        CryptoPP::CFB_Mode<CryptoPP::CAST256>::Encryption cfb(kKey, sizeof kKey, kIv, 1);
        cfb.ProcessData(out.data(), input().data(), kSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

BENCHMARK(Md5_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Md5_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(Cfb8_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Cfb8_Cryptopp)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's best CPU time per buffer over its repetitions, for
// the ratios: CPU time rather than wall time, so that other load on the
// machine counts less.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double seconds = run.cpu_accumulated_time / double(run.iterations);
            auto [it, added] = seconds_.emplace(run.run_name.function_name, seconds);
            if (!added && seconds < it->second) it->second = seconds;  // best of the repetitions
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char* what, const std::string& ours, const std::string& theirs) const {
        const auto o = seconds_.find(ours), t = seconds_.find(theirs);
        if (o == seconds_.end() || t == seconds_.end()) return;
        std::printf("%-38s %6.1f MiB/s vs %6.1f MiB/s: ratio %.2f\n", what, 1.0 / o->second, 1.0 / t->second,
                    t->second / o->second);
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.PrintRatio("MD5 (ours / OpenSSL)", "Md5_Ours", "Md5_OpenSSL");
    reporter.PrintRatio("CAST-256 CFB-8 (ours / Crypto++)", "Cfb8_Ours", "Cfb8_Cryptopp");
    benchmark::Shutdown();
}
