// The container reader on the Windows file layer, and the IsCryptScript
// export, against Wine's real file system.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "protect/DataFile.h"
#include "protect/container_format.h"
#include "support.h"

namespace {

using namespace qm;
using qm::container::FileOpenError;
using qmtest::ScratchFolder;

struct Record {
    std::string section, entry, payload;
};

std::string Image(const std::vector<Record>& records) {
    std::string image;
    for (const Record& r : records) {
        // The payload length travels in the header as int32_t, so a record's payload has to fit in
        // that range.
        container::RawHeader raw = container::EncodeHeader(r.section, r.entry, static_cast<int32_t>(r.payload.size()));
        container::ApplyKeystream(raw.data(), container::kHeaderSize, QM_SCRAMBLE_KEY);
        // A copy is scrambled, because the records are const and ApplyKeystream works in place.
        std::string payload = r.payload;
        container::ApplyKeystream(reinterpret_cast<uint8_t*>(payload.data()), static_cast<int32_t>(payload.size()),
                                  QM_SCRAMBLE_KEY);
        // Header bytes come first and the scrambled payload follows directly, with nothing between
        // records.
        image.append(raw.begin(), raw.end());
        image += payload;
    }
    return image;
}

// In five records, the Scripts payload holds CRLF-ended lines, and FixUser and the two non-ASCII
// entries end in an explicit zero byte that reads must not return. The Greek section checks case
// folding beyond ASCII.
const std::string kSettings = Image({
    {"Main", "Scripts", "set a=1\r\nrun b.exe\r\n"},
    {"Main", "FixUser", std::string("bob\0", 4)},
    {"Main", "bBackUpdate", "\x01"},
    {"设置", "名字", std::string("值\0", 3)},
    {"ΑΒΓ", "Greek", std::string("g\0", 2)},
});

// Only the low 32 bits of the size are returned, which is enough for these small files. 0xFFFFFFFF
// is returned when the attributes cannot be read, so a missing file is told apart from an empty
// one.
DWORD SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0xFFFFFFFF;
    return data.nFileSizeLow;
}

class ContainerWin32Test : public testing::Test {
protected:
    // The file is written into the scratch folder, and the full path that TDataFile is given is
    // returned.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = folder_ / name;
        qmtest::WriteBytes(path, bytes);
        return path;
    }

    // "main" and "FIXUSER" check that ASCII lookups ignore case. ReadLines splits at CRLF and
    // drops the terminators, and the stored zero after "bob" is not part of the string.
    static void ExpectSettingsRead(TDataFile& reader) {
        std::vector<std::string> lines;
        reader.ReadLines("Main", "Scripts", lines);
        EXPECT_EQ(lines, (std::vector<std::string>{"set a=1", "run b.exe"}));
        EXPECT_EQ(reader.ReadString("main", "FIXUSER", ""), "bob");
        EXPECT_EQ(reader.ReadBool("Main", "bBackUpdate", 0), 1);
    }

    // Each test gets a folder named "container", and its paths are built with operator/.
    ScratchFolder folder_{"container"};
};

TEST_F(ContainerWin32Test, ReadsWithTheSystemNameComparison) {
    TDataFile reader(Write("settings.dat", kSettings));
    // A plain writable file is opened for writing, so ReadOnly is false.
    EXPECT_FALSE(reader.ReadOnly());
    ExpectSettingsRead(reader);
    EXPECT_EQ(reader.ReadString("设置", "名字", ""), "值");
    // Beyond ASCII: the locale's case folding, not a byte comparison.
    EXPECT_EQ(reader.ReadString("αβγ", "greek", ""), "g");
    // The last letter differs, so case folding must not make unlike letters match and the default
    // comes back.
    EXPECT_EQ(reader.ReadString("ΑΒΔ", "Greek", "none"), "none");
}

TEST_F(ContainerWin32Test, ReadOnlyAttributeFallsBackToReading) {
    const std::string path = Write("readonly.dat", kSettings);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine keeps the attribute as Unix permissions, which root overrides.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    // A successful write open means the attribute does not stop this user, so the read-only
    // fallback cannot be reached here.
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "this user may write read-only files";
    }
    // The write open fails on the attribute, and the reader still reads by falling back to
    // read-only access.
    TDataFile reader(path);
    EXPECT_TRUE(reader.ReadOnly());
    ExpectSettingsRead(reader);
}

TEST_F(ContainerWin32Test, FileHeldByAnotherOpener) {
    const std::string path = Write("held.dat", kSettings);
    const struct {
        const char* what;
        DWORD access, share;
        std::optional<bool> readOnly;  // nothing: opening fails
    } cases[] = {
        {"read-write, shares both", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"read, shares reading only", GENERIC_READ, FILE_SHARE_READ, true},
        {"read-write, shares nothing", GENERIC_READ | GENERIC_WRITE, 0, std::nullopt},
    };
    // Each case holds the file open through a second handle while TDataFile opens the same path.
    // Sharing only reading leaves the reader read-only, and sharing nothing makes the constructor
    // throw ERROR_SHARING_VIOLATION.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE other = CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        try {
            TDataFile reader(path);
            // This is reached only if the constructor returned, which is wrong for a case that
            // expects failure.
            ASSERT_TRUE(c.readOnly.has_value()) << "opened a file held without sharing";
            EXPECT_EQ(reader.ReadOnly(), *c.readOnly);
            ExpectSettingsRead(reader);
        } catch (const FileOpenError& e) {
            EXPECT_FALSE(c.readOnly.has_value()) << e.what();
            EXPECT_EQ(e.SystemError(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
        }
        // The holding handle is closed before the next case, so the share modes of different cases
        // never add up.
        CloseHandle(other);
    }
}

TEST_F(ContainerWin32Test, MissingPathCreatesAnUnsharedEmptyFile) {
    const std::string path = folder_ / "new.dat";
    {
        TDataFile reader(path);
        EXPECT_FALSE(reader.ReadOnly());
        // An empty new file has no entries, so every read gives back its default.
        EXPECT_EQ(reader.ReadString("Main", "FixUser", "def"), "def");
        EXPECT_EQ(reader.ReadBool("Main", "bBackUpdate", 1), 1);
        // Created without sharing: nobody else opens it meanwhile.
        HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    }
    // The file outlives the reader at zero bytes, so creating it wrote nothing.
    EXPECT_TRUE(qmtest::Exists(path));
    EXPECT_EQ(SizeOf(path), 0u);
}

TEST_F(ContainerWin32Test, UnopenablePathThrowsFileOpenError) {
    const struct {
        std::string path;
        DWORD error;
    } cases[] = {
        {folder_ / "missing\\c.dat", ERROR_PATH_NOT_FOUND},
        {folder_.Path(), ERROR_ACCESS_DENIED},  // a folder
    };
    // One path has a missing parent folder and the other names the scratch folder itself; neither
    // may open.
    for (const auto& c : cases) {
        try {
            TDataFile reader(c.path);
            // The constructor returned instead of throwing.
            ADD_FAILURE() << c.path << " opened";
        } catch (const FileOpenError& e) {
            EXPECT_EQ(e.SystemError(), static_cast<uint32_t>(c.error)) << c.path;
        }
    }
    // Opening a path below a missing folder does not create that folder.
    EXPECT_FALSE(qmtest::Exists(folder_ / "missing"));
}

TEST_F(ContainerWin32Test, IsCryptScriptLooksAtTheFirstTwoBytes) {
    // The mark is the first two bytes of a real scrambled image, so only the scrambled form
    // counts; the unscrambled tag case must give 0.
    const std::string mark = kSettings.substr(0, 2);
    const struct {
        const char* what;
        std::optional<std::string> bytes;  // nothing: no file
        unsigned char expected;
    } cases[] = {
        {"container", kSettings, 1},
        {"the mark alone", mark, 1},
        {"plain script", "set a=1\r\n", 0},
        {"unscrambled tag", std::string("\x12\x01\0\0", 4), 0},
        {"one byte", "\x12", 0},
        {"empty file", "", 0},
        {"missing file", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder_ / "probe.txt";
        // Any probe left by the previous case is deleted first, so the missing-file case really
        // has no file.
        qmtest::RemoveTree(path);
        if (c.bytes) Write("probe.txt", *c.bytes);
        EXPECT_EQ(IsCryptScript(path.c_str()), c.expected);
        EXPECT_EQ(qmtest::Exists(path), c.bytes.has_value()) << "IsCryptScript creates nothing";
    }
    // A null path gives 0 rather than an open attempt.
    EXPECT_EQ(IsCryptScript(nullptr), 0);
}

TEST_F(ContainerWin32Test, IsCryptScriptReadsFilesOthersHold) {
    const std::string path = Write("held.dat", kSettings);
    HANDLE shared = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(shared, INVALID_HANDLE_VALUE);
    // A holder that shares reading and writing does not stop IsCryptScript from reading the mark.
    EXPECT_EQ(IsCryptScript(path.c_str()), 1);
    CloseHandle(shared);

    // With share mode 0, IsCryptScript cannot open the file, and it answers 0 instead of failing.
    HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(IsCryptScript(path.c_str()), 0) << "a file that cannot be opened is no container";
    CloseHandle(exclusive);
}

}  // namespace
