// The resources of the built qmComm.dll as Windows reads them: the four
// message-box group icons with their images, and VERSIONINFO with the
// build's version (project(qmComm VERSION ...), through qm_version.h).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qm_version.h"
#include "support.h"

using namespace qmtest;

namespace {

// Language that every checked resource must carry, Chinese (PRC). The icon lookups, the
// Translation pair and the VERSIONINFO language list all compare against it.
const WORD kChinesePrc = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Finds qmComm.dll only if it is already mapped into the test process. GetModuleHandleA neither
// loads the DLL nor adds a reference, so nothing has to be freed afterwards.
HMODULE Library() { return GetModuleHandleA("qmComm.dll"); }

#pragma pack(push, 2)
// One entry of an RT_GROUP_ICON resource. Packing to 2 keeps it at 14 bytes (4 + 4 + 4 + 2), so
// entry i starts at byte 6 + 14 * i, right after the 6-byte header.
struct GroupIconEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    // Size of the RT_ICON image that id names; it must equal the size of that image resource.
    DWORD bytes;
    WORD id;
};
// A type of 1 marks an icon group (2 would be cursors). count is the number of entries that
// follow.
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

// Copies the bytes of one resource of the given type, name and language into a string. When the
// resource is not found or cannot be locked, it returns an empty string, which the callers' size
// checks then reject.
std::string Resource(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    HRSRC found = FindResourceExA(module, type, name, language);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

// Callback for EnumResourceLanguagesA. The LONG_PTR carries a std::vector<WORD>* that receives
// each language, and returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

// Lists every language under which the DLL stores the named resource, in enumeration order. If
// there is none, the vector stays empty because the enumeration's own result is ignored.
std::vector<WORD> Languages(LPCSTR type, LPCSTR name) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(Library(), type, name, CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

// Callback for EnumResourceNamesA that records integer ids in "#n" form (id 1 becomes "#1") and
// string names as written, so both can be compared as strings.
BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
    auto names = reinterpret_cast<std::vector<std::string>*>(list);
    std::string text(1, '#');  // appended: GCC 12 misreads "lit" + string&&
    text += IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<UINT_PTR>(name)) : std::string(name);
    names->push_back(text);
    return TRUE;
}

// One expected group icon: its resource id and the colour depth of each image, in the order of the
// group's entries.
struct IconCase {
    int id;
    std::vector<int> depths;  // bits per pixel of the images, in order
};

const IconCase kIcons[] = {
    {1, {4, 8, 32}},  // stop
    {2, {32, 8}},     // question
    {3, {4, 8, 32}},  // warning
    {4, {4, 8, 32}},  // information
};

// Exactly ids 1 to 4 exist as group icons, and each exists under the Chinese (PRC) language only.
TEST(Resources, GroupIconsOneToFourOnlyInChinese) {
    std::vector<std::string> names;
    EnumResourceNamesA(Library(), RT_GROUP_ICON, CollectName, reinterpret_cast<LONG_PTR>(&names));
    EXPECT_EQ(names, (std::vector<std::string>{"#1", "#2", "#3", "#4"}));
    for (const IconCase& icon : kIcons)
        EXPECT_EQ(Languages(RT_GROUP_ICON, MAKEINTRESOURCEA(icon.id)), std::vector<WORD>{kChinesePrc}) << icon.id;
}

TEST(Resources, EachIconHoldsItsImagesAt32By32) {
    for (const IconCase& icon : kIcons) {
        SCOPED_TRACE("icon " + std::to_string(icon.id));
        std::string group = Resource(Library(), RT_GROUP_ICON, MAKEINTRESOURCEA(icon.id), kChinesePrc);
        ASSERT_GE(group.size(), sizeof(GroupIconHeader));
        GroupIconHeader header;
        std::memcpy(&header, group.data(), sizeof header);
        EXPECT_EQ(header.type, 1);
        ASSERT_EQ(header.count, icon.depths.size());
        // The group holds nothing beyond the header and its entries. For three images that is 6 +
        // 3 * 14 = 48 bytes.
        ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));
        for (size_t i = 0; i < header.count; ++i) {
            GroupIconEntry entry;
            std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
            SCOPED_TRACE("image " + std::to_string(i));
            EXPECT_EQ(entry.width, 32);
            EXPECT_EQ(entry.height, 32);
            EXPECT_EQ(entry.planes, 1);
            EXPECT_EQ(entry.bitCount, icon.depths[i]);
            // A 4-bit entry declares its 16 palette colours; 8-bit and 32-bit entries write 0
            // here.
            EXPECT_EQ(entry.colourCount, icon.depths[i] == 4 ? 16 : 0);

            std::string image = Resource(Library(), RT_ICON, MAKEINTRESOURCEA(entry.id), kChinesePrc);
            ASSERT_EQ(image.size(), entry.bytes);
            BITMAPINFOHEADER bitmap;
            ASSERT_GE(image.size(), sizeof bitmap);
            std::memcpy(&bitmap, image.data(), sizeof bitmap);
            EXPECT_EQ(bitmap.biWidth, 32);
            EXPECT_EQ(bitmap.biHeight, 64);  // colour rows and mask rows
            EXPECT_EQ(bitmap.biBitCount, icon.depths[i]);
            EXPECT_EQ(bitmap.biCompression, static_cast<DWORD>(BI_RGB));
            // Expected image size is the 40-byte header, plus the palette, plus the colour rows,
            // plus the 1-bit mask rows of 4 bytes each. For 4-bit: 40 + 64 + 32 * 16 + 128 = 744.
            // For 8-bit: 40 + 1024 + 1024 + 128 = 2216. For 32-bit: 40 + 0 + 4096 + 128 = 4264. At
            // 32 pixels wide, no row needs padding.
            const size_t palette = icon.depths[i] <= 8 ? (size_t{1} << icon.depths[i]) * 4 : 0;
            EXPECT_EQ(image.size(), sizeof bitmap + palette + 32 * (32 * icon.depths[i] / 8) + 32 * 4);

            // Windows makes an icon of it.
            HICON made = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()), entry.bytes, TRUE,
                                                  0x00030000, 32, 32, 0);
            // The handle is only destroyed when creation succeeded; a null handle has already been
            // reported by the check above.
            EXPECT_NE(made, nullptr);
            if (made) DestroyIcon(made);
        }
        // Loading the group by id lets Windows choose among its images for 32x32. The mask
        // bitmap's width then confirms the size it produced.
        HICON loaded = static_cast<HICON>(LoadImageA(Library(), MAKEINTRESOURCEA(icon.id), IMAGE_ICON, 32, 32, 0));
        ASSERT_NE(loaded, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(loaded, &info));
        BITMAP mask{};
        GetObjectA(info.hbmMask, sizeof mask, &mask);
        EXPECT_EQ(mask.bmWidth, 32);
        // GetIconInfo returns copies of the bitmaps that the caller must delete. hbmColor is null
        // for a monochrome icon, so it is deleted only when present.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(loaded);
    }
}

std::string VersionText(const std::vector<char>& block, const std::string& name) {
    char* value = nullptr;
    UINT length = 0;
    std::string key = "\\StringFileInfo\\080403a8\\" + name;
    if (!VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return "<none>";
    return value;
}

TEST(Resources, VersionInfoCarriesTheBuildsVersion) {
    const std::string dll = ProgramFolder() + "\\qmComm.dll";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(dll.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // Querying the root "\\" yields the fixed VS_FIXEDFILEINFO block, which carries the 0xFEEF04BD
    // signature.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(QM_VERSION_MAJOR << 16 | QM_VERSION_MINOR));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(QM_VERSION_PATCH << 16 | QM_VERSION_TWEAK));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    // No flag that the mask declares valid (debug, pre-release and the like) may be set.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Translation is an array of (language, code page) WORD pairs, so 4 bytes means exactly one
    // pair.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], kChinesePrc);
    EXPECT_EQ(translation[1], 936);

    EXPECT_EQ(VersionText(block, "FileVersion"), QM_VERSION_TEXT);
    EXPECT_EQ(VersionText(block, "ProductVersion"), QM_VERSION_TEXT);
    EXPECT_EQ(VersionText(block, "OriginalFilename"), "qmComm.dll");
    EXPECT_EQ(VersionText(block, "InternalName"), "qmComm");
    // Chinese, read back in code page 936.
    EXPECT_EQ(ToUtf8(VersionText(block, "CompanyName")), ToUtf8("qmComm 项目"));
    EXPECT_EQ(ToUtf8(VersionText(block, "ProductName")), ToUtf8("qmComm 游戏管理套件"));
    EXPECT_EQ(ToUtf8(VersionText(block, "FileDescription")), ToUtf8("游戏管理套件公共库（脚本执行器与共享服务）"));

    // The VERSIONINFO resource, like the icons, exists under the Chinese (PRC) language only.
    EXPECT_EQ(Languages(RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO)), std::vector<WORD>{kChinesePrc});
}

}  // namespace
