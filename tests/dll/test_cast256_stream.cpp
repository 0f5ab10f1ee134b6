// The CFB-8 stream of the 32-bit x86 build (assembly) against the portable
// C++ stream it replaces there, on random keys, chaining values and texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "protect/cast256.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Chain = std::array<std::uint32_t, 4>;

TEST(Cast256Stream, AssemblyMatchesPortableBothWays) {
    std::mt19937 random(2612);
    for (int round = 0; round < 24; ++round) {
        Bytes key(round * 33 / 24);  // 0 to 32 bytes
        for (auto& b : key) b = std::uint8_t(random());
        const qm::Cast256 cipher(key);
        Chain chain;
        for (auto& w : chain) w = std::uint32_t(random());
        for (const std::size_t length : {0, 1, 15, 16, 17, 4093}) {
            Bytes in(length);
            for (auto& b : in) b = std::uint8_t(random());
            for (const bool decrypt : {false, true}) {
                SCOPED_TRACE(testing::Message() << "key of " << key.size() << " bytes, text of " << length
                                                << " bytes, " << (decrypt ? "decrypting" : "encrypting"));
                // Into a buffer of its own, or in place (out == in).
                auto run = [&](bool portable, bool inPlace, Chain& c) {
                    Bytes out = inPlace ? in : Bytes(length, 0xAA);
                    const std::uint8_t* from = inPlace ? out.data() : in.data();
                    if (portable)
                        decrypt ? cipher.PortableCfb8Decrypt(c.data(), from, out.data(), length)
                                : cipher.PortableCfb8Encrypt(c.data(), from, out.data(), length);
                    else
                        decrypt ? cipher.Cfb8Decrypt(c.data(), from, out.data(), length)
                                : cipher.Cfb8Encrypt(c.data(), from, out.data(), length);
                    return out;
                };
                Chain expectedChain = chain;
                const Bytes expected = run(true, false, expectedChain);
                if (length >= 15) {
                    EXPECT_NE(expected, in);
                }
                for (const bool inPlace : {false, true}) {
                    Chain gotChain = chain;
                    EXPECT_EQ(run(false, inPlace, gotChain), expected) << (inPlace ? "in place" : "apart");
                    EXPECT_EQ(gotChain, expectedChain) << (inPlace ? "in place" : "apart");
                }
            }
            // The next texts go on from this chaining value, as a stream
            // split across calls does.
            cipher.PortableCfb8Encrypt(chain.data(), in.data(), in.data(), length);
        }
    }
}

}  // namespace
