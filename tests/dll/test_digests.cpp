// The string cipher and the MD5 digests through the DLL's real exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "import_hook.h"
#include "protect/string_cipher.h"
#include "support.h"

#include <wincrypt.h>

using namespace qmtest;

namespace {

constexpr char kEmptyDigest[] = "d41d8cd98f00b204e9800998ecf8427e";

std::string ShortString(const std::string& bytes) { return std::string(1, char(bytes.size())) + bytes; }

const unsigned char* AsShort(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string StringDigest(const std::string& bytes) { return GetStringMD5(AsShort(ShortString(bytes))); }

std::string FileDigest(const std::string& path) { return GetFileMD5(AsShort(ShortString(path))); }

// The system's own MD5 (CryptoAPI), an implementation independent of ours.
std::string SystemMd5(const std::string& bytes) {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[16];
    DWORD size = sizeof digest;
    std::string text;
    if (CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
            if (CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), 0) &&
                CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
                static constexpr char digits[] = "0123456789abcdef";
                for (BYTE b : digest) text += {digits[b >> 4], digits[b & 15]};
            }
            CryptDestroyHash(hash);
        }
        CryptReleaseContext(provider, 0);
    }
    return text;
}

}  // namespace

// Enciphered by Crypto++ (SHA-1, CAST256, CFB mode with one-byte feedback,
// Base64Encoder), independently of this library. Pass phrases and texts in
// GBK, as the suite's programs pass them.
TEST(StringCipher, KnownAnswersBothWays) {
    const struct {
        const char* key;
        const char* text;
        const char* enciphered;
    } cases[] = {
        {"", "a", "yw=="},
        {"qmComm", "ab", "Ib0="},
        {"铭泽", "abc", "S541"},
        {"pass phrase", "The quick brown fox jumps over the lazy dog",
         "FckS+bXxOO64+micqs2HpaLdaBf/RHK6R3EN+UCUMcqGIMhGCPJTLvTZww=="},
        {"k", "游戏设置", "12kbu7nBBT4="},
    };
    for (const auto& c : cases) {
        char dest[128];
        ASSERT_EQ(EncryptBuf(c.key, c.text, dest), 1);
        EXPECT_STREQ(dest, c.enciphered);
        ASSERT_EQ(DecryptBuf(c.key, c.enciphered, dest), 1);
        EXPECT_STREQ(dest, c.text);
    }
}

TEST(StringCipher, EdgeInputs) {
    char dest[16];
    ASSERT_EQ(EncryptBuf("k", "", dest), 1);
    EXPECT_STREQ(dest, "");
    ASSERT_EQ(DecryptBuf("k", "S54", dest), 1);  // shorter than one group
    EXPECT_STREQ(dest, "");
    ASSERT_EQ(DecryptBuf("铭泽", "S541xy", dest), 1);  // trailing characters ignored
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(EncryptBuf("k", "text", nullptr), 0);
    EXPECT_EQ(DecryptBuf(nullptr, nullptr, dest), 1);
    EXPECT_STREQ(dest, "");
}

// Callers may encipher or decipher a buffer in place.
TEST(StringCipher, TextAndDestMayBeOneBuffer) {
    char buffer[64] = "in place, please";
    char expected[64];
    ASSERT_EQ(EncryptBuf("pass", buffer, expected), 1);
    ASSERT_EQ(EncryptBuf("pass", buffer, buffer), 1);
    EXPECT_STREQ(buffer, expected);
    ASSERT_EQ(DecryptBuf("pass", buffer, buffer), 1);
    EXPECT_STREQ(buffer, "in place, please");
}

// Deciphered bytes reach dest up to the first zero byte, and dest is not
// written past the terminating zero.
TEST(StringCipher, DecipheredTextStopsAtItsFirstZeroByteInDest) {
    // "ab\0cd\0e" under "pass", enciphered by the library's own cipher
    // (the native tests check that cipher against Crypto++).
    const std::string enciphered = qm::EncipherText("pass", std::string("ab\0cd\0e", 7));
    char dest[16];
    std::memset(dest, 0x7f, sizeof dest);
    ASSERT_EQ(DecryptBuf("pass", enciphered.c_str(), dest), 1);
    EXPECT_STREQ(dest, "ab");
    for (std::size_t i = 3; i < sizeof dest; ++i) EXPECT_EQ(dest[i], 0x7f) << "byte " << i;
}

TEST(StringCipher, UnusablePointersFailInsteadOfFaulting) {
    // Addresses in the never-mapped first page of the address space.
    char* const badDest = reinterpret_cast<char*>(16);
    const char* const badText = reinterpret_cast<const char*>(32);
    char dest[16] = "untouched";
    EXPECT_EQ(EncryptBuf("k", "text", badDest), 0);
    EXPECT_EQ(DecryptBuf("k", "S541", badDest), 0);
    EXPECT_EQ(EncryptBuf(badText, "text", dest), 0);
    EXPECT_EQ(DecryptBuf("k", badText, dest), 0);
    EXPECT_STREQ(dest, "untouched");
    // The process goes on, and the exports still work.
    ASSERT_EQ(EncryptBuf("k", "", dest), 1);
    EXPECT_STREQ(dest, "");
}

// RFC 1321, Appendix A.5, and the bounds of a short string.
TEST(StringDigest, KnownAnswers) {
    EXPECT_STREQ(GetStringMD5(AsShort(std::string(1, '\0'))), kEmptyDigest);
    EXPECT_STREQ(GetStringMD5(nullptr), kEmptyDigest);
    EXPECT_EQ(StringDigest("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(StringDigest("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(StringDigest("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    std::string all255(255, '\0');
    for (std::size_t i = 0; i < all255.size(); ++i) all255[i] = char(i * 7);
    for (const std::string& bytes : {std::string("\0a\0", 3), all255})
        EXPECT_EQ(StringDigest(bytes), SystemMd5(bytes)) << "length " << bytes.size();
}

namespace {

DWORD __stdcall DigestOnOtherThread(LPVOID result) {
    *static_cast<const char**>(result) = GetStringMD5(AsShort(ShortString("a")));
    return 0;
}

}  // namespace

// Each thread reads its own text until it asks again.
TEST(StringDigest, TextBufferPerThread) {
    const char* mine = GetStringMD5(AsShort(ShortString("abc")));
    const char* theirs = nullptr;
    HANDLE thread = CreateThread(nullptr, 0, DigestOnOtherThread, &theirs, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_NE(theirs, mine);
    EXPECT_STREQ(mine, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(FileDigest, UnreadableFilesGiveTheEmptyDigest) {
    ScratchFolder folder("digests");
    WriteBytes(folder / "empty.bin", "");
    WriteBytes(folder / "locked.bin", "abc");
    CreateDirectoryA((folder / "sub").c_str(), nullptr);
    HANDLE locked = CreateFileA((folder / "locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);

    EXPECT_EQ(FileDigest(folder / "missing.bin"), kEmptyDigest);
    EXPECT_EQ(FileDigest(folder / "sub"), kEmptyDigest);
    EXPECT_EQ(FileDigest(folder / "empty.bin"), kEmptyDigest);
    EXPECT_EQ(FileDigest(folder / "locked.bin"), kEmptyDigest) << "held without sharing";
    EXPECT_STREQ(GetFileMD5(nullptr), kEmptyDigest);
    CloseHandle(locked);
    EXPECT_EQ(FileDigest(folder / "locked.bin"), "900150983cd24fb0d6963f7d28e17f72") << "released";
}

TEST(FileDigest, FileHeldOpenForWritingWithSharing) {
    ScratchFolder folder("digests");
    const std::string path = folder / "growing.log";
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, "message digest", 14, &written, nullptr));
    EXPECT_EQ(FileDigest(path), "f96b697d7cb7938d525a2f31aaf161d0");
    CloseHandle(writer);
}

// A file of several views whose size is not a multiple of the view size:
// a chain of views must cover every byte once, in order.
TEST(FileDigest, FileLargerThanOneView) {
    ScratchFolder folder("digests");
    const std::string path = folder / "pattern.bin";
    std::string content(64 * 1024 * 1024 + 12345, '\0');
    // Each 4-byte word holds its own index: no two views look alike.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = char((i / 4) >> (8 * (i % 4)));
    WriteBytes(path, content);
    const std::string expected = SystemMd5(content);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(FileDigest(path), expected);
}

// Larger than the address space of the process and than 32 bits can count.
// Made on the Linux side by the CTest fixture test_digests_sparse_setup
// (truncate -s 5G), with md5sum's digest beside it.
TEST(FileDigest, SparseFileOfFiveGiB) {
    const std::string folder = "C:\\qmtest\\digests-sparse";
    const std::string expected = ReadBytes(folder + "\\5g.md5").substr(0, 32);
    ASSERT_EQ(expected.size(), 32u) << "no fixture: run this program through ctest";
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA((folder + "\\5g.bin").c_str(), GetFileExInfoStandard, &data));
    ASSERT_EQ(ULONGLONG(data.nFileSizeHigh) << 32 | data.nFileSizeLow, 5ull << 30);
    EXPECT_EQ(FileDigest(folder + "\\5g.bin"), expected);
}

namespace {

// Stands in for MapViewOfFile: hands back memory that cannot be read, as a
// view of a file whose pages fail to come in (a truncated network file,
// removed media). readablePages pages at the start are readable.
std::vector<void*> g_views;
SIZE_T g_readablePages = 0;

LPVOID WINAPI UnreadableView(HANDLE, DWORD, DWORD, DWORD, SIZE_T length) {
    void* region = VirtualAlloc(nullptr, length, MEM_RESERVE, PAGE_NOACCESS);
    if (region && g_readablePages) VirtualAlloc(region, g_readablePages * 4096, MEM_COMMIT, PAGE_READONLY);
    g_views.push_back(region);
    return region;
}

}  // namespace

// A small file, and one large enough that a helper thread touches its pages
// ahead of the hashing; with 16 MiB readable first, the helper meets the
// unreadable part before the hashing does. Wine posing as Windows 9x takes
// seconds over each fault in such a region, so the large file is left to
// the NT family.
TEST(FileDigest, ViewThatCannotBeReadGivesTheEmptyDigest) {
    ScratchFolder folder("digests-unreadable");
    const std::string small = folder / "small.bin", large = folder / "large.bin";
    WriteBytes(small, std::string(5 * 4096 + 100, 'x'));
    std::vector<std::pair<std::string, SIZE_T>> cases = {{small, 0}, {small, 1}};
    if (!NinexFamily()) {
        WriteBytes(large, std::string((32 << 20) + 100, 'x'));
        cases.insert(cases.end(), {{large, 0}, {large, 1}, {large, 4096}});
    }
    qmtest::ImportPatch patch(GetModuleHandleA("qmComm.dll"), "kernel32.dll", "MapViewOfFile",
                              reinterpret_cast<void*>(UnreadableView));
    ASSERT_TRUE(patch.Took());
    for (const auto& [path, readable] : cases) {
        g_readablePages = readable;
        g_views.clear();
        EXPECT_EQ(FileDigest(path), kEmptyDigest) << path << ", " << readable << " readable page(s)";
        EXPECT_EQ(g_views.size(), 1u);
        for (void* view : g_views) VirtualFree(view, 0, MEM_RELEASE);
    }
}
