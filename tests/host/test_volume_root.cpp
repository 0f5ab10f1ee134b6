// The rule that keeps tree deletion off whole drives and shares.
#include <gtest/gtest.h>

#include "script/volume_root.h"

using namespace qm;

namespace {

const LeadBytes kGbk = MakeLeadBytes({{0x81, 0xFE}});

TEST(VolumeRoot, DriveAndShareRootsInEverySeparatorSpelling) {
    struct Case { std::string path; bool root; };
    const std::vector<Case> cases = {
        {"C:\\", true},
        {"c:", true},
        {"C:/", true},
        {"C:\\\\/", true},
        {"\\", true},
        {"", true},
        {"\\\\srv\\share\\", true},
        {"\\\\srv\\share", true},
        {"//srv/share/", true},
        {"\\\\srv\\", true},
        {"\\\\", true},
        {"C:\\x\\", false},
        {"C:\\x", false},
        {"\\\\srv\\share\\x\\", false},
        {"\\x\\", false},
        {"1:\\", false},  // no drive letter: an ordinary relative name
    };
    for (const Case& c : cases) EXPECT_EQ(IsVolumeRoot(c.path, kGbk), c.root) << c.path;
}

TEST(VolumeRoot, TrailByteOfADoubleByteShareNameIsNoSeparator) {
    // "誠" is 0x95 0x5C: byte by byte the share name would look like two
    // pieces and its root like a folder below it.
    EXPECT_TRUE(IsVolumeRoot("\\\\srv\\\x95\x5C" "x\\", kGbk));
    EXPECT_FALSE(IsVolumeRoot("\\\\srv\\\x95\x5C" "x\\y", kGbk));
    EXPECT_FALSE(IsVolumeRoot("C:\\\x95\x5C", kGbk));
    // A single-byte code page has no trail bytes: 0x5C separates.
    EXPECT_FALSE(IsVolumeRoot("\\\\srv\\\x95\x5C" "x\\", LeadBytes{}));
}

TEST(VolumeRoot, DevicePrefixesAreTakenOffOrRefused) {
    struct Case { std::string path; std::optional<std::string> plain; };
    const std::vector<Case> cases = {
        {"\\\\?\\C:\\", "C:\\"},
        {"\\\\.\\C:\\x", "C:\\x"},
        {"//?/C:/", "C:/"},
        {"\\\\?\\UNC\\srv\\share\\", "\\\\srv\\share\\"},
        {"\\\\?\\unc/srv", "\\\\srv"},
        {"\\\\?\\C:", "C:"},
        // Other device names may stand for a whole volume: no plain form.
        {"\\\\?\\UNCX\\a", std::nullopt},
        {"\\\\?\\Volume{00000000-0000-0000-0000-000000000043}\\", std::nullopt},
        {"\\\\.\\GLOBALROOT\\Device\\HarddiskVolume1\\", std::nullopt},
        {"\\\\.\\PhysicalDrive0", std::nullopt},
        {"\\\\?\\C:x", std::nullopt},
        {"\\\\srv\\share\\", "\\\\srv\\share\\"},
        {"\\\\?", "\\\\?"},
        {"C:\\x", "C:\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithoutDevicePrefix(c.path), c.plain) << c.path;
}

TEST(VolumeRoot, StreamPartsAreSeen) {
    struct Case { std::string path; bool stream; };
    const std::vector<Case> cases = {
        {"C:\\:$I30:$INDEX_ALLOCATION", true},
        {"C:\\games\\x::$DATA", true},
        {"\\\\srv\\share\\x:y", true},
        {"C:x:", true},
        {"C:\\games\\x", false},
        {"C:", false},
        {"\\\\srv\\share\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasStreamPart(c.path), c.stream) << c.path;
}

}  // namespace
