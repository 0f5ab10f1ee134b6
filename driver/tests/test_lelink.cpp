// lelink on small NASM inputs: a module with fixups in both objects, read
// back table by table with the harness's reader, and inputs it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

#include "le_file.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// Exit status (−1 if lelink did not exit normally), its stderr text, and the output file's bytes,
// empty when no file was written.
struct Linked {
    int status;
    std::string errors;
    std::vector<uint8_t> file;
};

// Each object links in its own freshly emptied directory, so a stale out.vxd cannot pass as
// output. Paths are single-quoted for a POSIX shell, but extra is inserted as is, so callers quote
// their own arguments, as the description below does.
Linked Link(const std::string &object, const std::string &extra = "") {
    const fs::path dir = fs::path(testing::TempDir()) / ("lelink_" + object);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path out = dir / "out.vxd", errors = dir / "errors.txt";
    const std::string command = std::string("'") + LELINK_PATH + "' --module TEST " + extra + " -o '" +
                                out.string() + "' '" + TEST_OBJECTS + "/" + object + ".o' 2>'" +
                                errors.string() + "'";
    // std::system returns a wait status, which WIFEXITED/WEXITSTATUS decode below.
    const int status = std::system(command.c_str());
    const std::vector<uint8_t> text = ReadBytes(errors.string());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end()),
            fs::exists(out) ? ReadBytes(out.string()) : std::vector<uint8_t>()};
}

TEST(Lelink, FixupsInBothObjectsTableByTable) {
    const Linked linked = Link("two_objects", "--description 'Test module'");
    ASSERT_EQ(linked.status, 0) << linked.errors;
    const lefile::File f = lefile::Parse(linked.file);
    const lefile::Header &h = f.header;

    EXPECT_EQ(h.at, 0x80u);
    EXPECT_EQ(h.moduleFlags, 0x38000u);
    EXPECT_EQ(h.cpu, 2);
    EXPECT_EQ(h.os, 4);
    EXPECT_EQ(h.deviceId, 0x1234);
    EXPECT_EQ(h.ddkVersion, 0x0400);
    EXPECT_EQ(h.pages, 3u);
    // The data object is 0x1068 bytes, so its second page holds the last 0x68.
    EXPECT_EQ(h.lastPageSize, 0x1068u - 0x1000u);
    EXPECT_EQ(h.preloadPages, 3u);
    EXPECT_EQ(h.importModuleCount, 0u);

    // Object table and object page table.
    ASSERT_EQ(f.objects.size(), 2u);
    const lefile::Object &code = f.objects[0], &data = f.objects[1];
    EXPECT_EQ(code.size, 0x11u);
    EXPECT_EQ(code.flags, 0x2045u);
    EXPECT_EQ(code.firstPage, 1u);
    EXPECT_EQ(code.pageCount, 1u);
    EXPECT_EQ(data.size, 0x1068u);  // 0xFFE + 4 bytes of data, aligned, 100 zero-filled
    EXPECT_EQ(data.flags, 0x2043u);
    EXPECT_EQ(data.firstPage, 2u);
    EXPECT_EQ(data.pageCount, 2u);
    // Pages in file order: page 1 is code, pages 2 and 3 are data.
    EXPECT_EQ(f.pageMap, (std::vector<uint32_t>{1, 2, 3}));

    // Names and entries.
    EXPECT_EQ(f.residentNames, (std::vector<lefile::Name>{{"TEST", 0}, {"TEST_DDB", 1}}));
    EXPECT_EQ(f.nonresidentNames, (std::vector<lefile::Name>{{"Test module", 0}}));
    // Offset 0 puts the DDB at the start of the data object, which is why EntryAddress below
    // equals the data base.
    EXPECT_EQ(f.entries, (std::vector<lefile::Entry>{{1, 2, 0x03, 0}}));

    // Fixup records, page by page; the field at 0xFFE is in both data pages.
    const std::vector<lefile::Fixup> fixups = {
        {1, 0x01, 2, 0x50}, {1, 0x0C, 2, 0x5C},
        {2, 0x18, 1, 0x0B}, {2, 0x54, 1, 0x00}, {2, 0x58, 1, 0x0B}, {2, 0xFFE, 1, 0x0B},
        {3, -2, 1, 0x0B},
    };
    EXPECT_EQ(f.fixups, fixups);

    // Pages: zero where the loader writes, the call resolved to +1.
    const std::vector<uint8_t> &text = f.pages[0];
    EXPECT_EQ(Get32(text, 0x01), 0u);
    EXPECT_EQ(Get32(text, 0x06), 1u);
    EXPECT_EQ(Get32(text, 0x0C), 0u);
    EXPECT_EQ(Get32(f.pages[1], 0x50), 7u);

    // Loaded at two sets of addresses, each address follows its object.
    for (const std::vector<uint32_t> &bases : {std::vector<uint32_t>{0x10000000, 0x20000000},
                                               std::vector<uint32_t>{0xC0042000, 0x00401000}}) {
        const lefile::Image image = lefile::Load(f, bases);
        // Each value is the target object's base plus the target offset from the fixup list; for
        // example, 0x20000000 + 0x50 = 0x20000050 with the first set.
        EXPECT_EQ(Get32(image.memory[0], 0x01), bases[1] + 0x50);
        EXPECT_EQ(Get32(image.memory[0], 0x0C), bases[1] + 0x5C);
        EXPECT_EQ(Get32(image.memory[1], 0x18), bases[0] + 0x0B);
        EXPECT_EQ(Get32(image.memory[1], 0x54), bases[0]);
        EXPECT_EQ(Get32(image.memory[1], 0x58), bases[0] + 0x0B);
        // The dword straddling the page boundary must read back whole.
        EXPECT_EQ(Get32(image.memory[1], 0xFFE), bases[0] + 0x0B);
        EXPECT_EQ(lefile::EntryAddress(f, image, 1), bases[1]);
    }
}

struct Refusal {
    const char *object;
    const char *message;
};

// Messages about a relocation or symbol start with the object file's name and the section offset.
const Refusal kRefusals[] = {
    {"refused_elf64", "not a 32-bit little-endian ELF object"},
    {"refused_pc32_to_data",
     "refused_pc32_to_data.o: .text+0x1: R_386_PC32 from the code object to the data object cannot be expressed"},
    {"refused_r16", "refused_r16.o: .text+0x0: relocation R_386_16 (type 20) cannot be expressed in a VxD"},
    {"refused_undefined", "refused_undefined.o: .text+0x1: undefined symbol 'Missing'"},
    {"refused_no_ddb", "no global symbol 'TEST_DDB' (the Device Descriptor Block)"},
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.object; }

class LelinkRefuses : public testing::TestWithParam<Refusal> {};

// Refusal must mean exit status 1, an explanation, and no out.vxd in the freshly emptied
// directory.
TEST_P(LelinkRefuses, WithAClearMessageAndNoFile) {
    const Linked linked = Link(GetParam().object);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.errors.find(GetParam().message), std::string::npos) << linked.errors;
    EXPECT_TRUE(linked.file.empty());
}

INSTANTIATE_TEST_SUITE_P(Lelink, LelinkRefuses, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.object); });

}  // namespace
