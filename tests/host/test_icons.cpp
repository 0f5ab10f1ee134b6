// The icon generator (resources/icons): the images it draws and the .ico
// files it writes, which the resource compiler binds into qmComm.dll.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "resources/icons/icons.h"

using namespace qmicons;

namespace {

// Checks the icon generator through three entry points: Icons() gives the table, Render draws one
// icon at one depth, and EncodeIco packs rendered images into icon-file bytes. The tests read
// those bytes back with Le to confirm that every directory entry and bitmap header agrees with its
// image and that the images sit back to back. They then inspect the palettes, transparency masks
// and grey-level pictures of the renders. Images follows each icon's depths vector in order, so
// file entries come in that order too.
uint32_t Le(const std::string& bytes, size_t at, int size) {
    uint32_t v = 0;
    // Little-endian: the loop starts at the highest byte and shifts it up, so bytes 01 02 read as
    // 0x0201.
    for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

std::vector<Image> Images(const IconInfo& icon) {
    std::vector<Image> images;
    for (Depth depth : icon.depths) images.push_back(Render(icon.id, depth));
    return images;
}

TEST(Icons, IdentifiersRolesAndDepthsOfPart51) {
    const auto& icons = Icons();
    // The question icon lists true colour before 256 colours, so its file entries come in that
    // order.
    ASSERT_EQ(icons.size(), 4u);
    using D = Depth;
    EXPECT_EQ(icons[0].id, 1);
    EXPECT_STREQ(icons[0].name, "stop");
    EXPECT_EQ(icons[0].depths, (std::vector<D>{D::Colors16, D::Colors256, D::TrueColour}));
    EXPECT_EQ(icons[1].id, 2);
    EXPECT_STREQ(icons[1].name, "question");
    EXPECT_EQ(icons[1].depths, (std::vector<D>{D::TrueColour, D::Colors256}));
    EXPECT_EQ(icons[2].id, 3);
    EXPECT_STREQ(icons[2].name, "warning");
    EXPECT_EQ(icons[2].depths, (std::vector<D>{D::Colors16, D::Colors256, D::TrueColour}));
    EXPECT_EQ(icons[3].id, 4);
    EXPECT_STREQ(icons[3].name, "information");
    EXPECT_EQ(icons[3].depths, (std::vector<D>{D::Colors16, D::Colors256, D::TrueColour}));
}

TEST(Icons, IcoFileHoldsEachImageAs32By32) {
    for (const IconInfo& icon : Icons()) {
        SCOPED_TRACE(icon.name);
        std::vector<Image> images = Images(icon);
        std::string file = EncodeIco(images);
        ASSERT_GE(file.size(), 6u);
        EXPECT_EQ(Le(file, 0, 2), 0u);
        EXPECT_EQ(Le(file, 2, 2), 1u);  // icon, not cursor
        ASSERT_EQ(Le(file, 4, 2), images.size());
        // The 6-byte header and one 16-byte entry per image come first; the first image starts
        // right after them and each next one where the last ended.
        size_t expectedOffset = 6 + 16 * images.size();
        for (size_t i = 0; i < images.size(); ++i) {
            const size_t entry = 6 + 16 * i;
            const int bits = static_cast<int>(images[i].depth);
            EXPECT_EQ(static_cast<uint8_t>(file[entry]), 32);
            EXPECT_EQ(static_cast<uint8_t>(file[entry + 1]), 32);
            // The colour count byte is 16 for 4-bit images and 0 for every other depth.
            EXPECT_EQ(static_cast<uint8_t>(file[entry + 2]), bits == 4 ? 16 : 0);
            EXPECT_EQ(Le(file, entry + 4, 2), 1u);
            EXPECT_EQ(Le(file, entry + 6, 2), static_cast<uint32_t>(bits));
            const uint32_t size = Le(file, entry + 8, 4), offset = Le(file, entry + 12, 4);
            EXPECT_EQ(offset, expectedOffset);
            // Per image: a 40-byte header, four bytes per palette colour, colour rows padded to 4
            // bytes, and a 1-bit mask of 4 bytes per row. A 4-bit image gives 40 + 64 + 32 × 16 +
            // 128 = 744 bytes.
            const size_t palette = bits <= 8 ? (size_t{1} << bits) * 4 : 0;
            const size_t colourRows = 32 * ((32 * bits + 31) / 32 * 4), maskRows = 32 * 4;
            EXPECT_EQ(size, 40 + palette + colourRows + maskRows);
            ASSERT_LE(offset + size, file.size());
            // BITMAPINFOHEADER: 32 wide, 64 high (colour and mask), one plane.
            EXPECT_EQ(Le(file, offset, 4), 40u);
            EXPECT_EQ(Le(file, offset + 4, 4), 32u);
            EXPECT_EQ(Le(file, offset + 8, 4), 64u);
            EXPECT_EQ(Le(file, offset + 12, 2), 1u);
            EXPECT_EQ(Le(file, offset + 14, 2), static_cast<uint32_t>(bits));
            EXPECT_EQ(Le(file, offset + 16, 4), 0u);  // BI_RGB
            expectedOffset += size;
        }
        // The file ends exactly after the last image, with no trailing bytes.
        EXPECT_EQ(file.size(), expectedOffset);
    }
}

TEST(Icons, ColourTablesSuitEachDepth) {
    for (const IconInfo& icon : Icons()) {
        SCOPED_TRACE(icon.name);
        for (const Image& image : Images(icon)) {
            ASSERT_EQ(image.transparent.size(), 32u * 32u);
            switch (image.depth) {
                case Depth::Colors16:
                    // The standard 16 colours that 16-colour displays have.
                    ASSERT_EQ(image.palette.size(), 16u);
                    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(image.palette[i], VgaPalette()[i]);
                    for (uint8_t p : image.pixels) EXPECT_LT(p, 16);
                    break;
                case Depth::Colors256:
                    ASSERT_EQ(image.palette.size(), 256u);
                    // In 256 colours the first palette entry must be opaque black.
                    EXPECT_EQ(image.palette[0], (Rgba{0, 0, 0, 255}));
                    break;
                case Depth::TrueColour:
                    EXPECT_TRUE(image.palette.empty());
                    for (size_t i = 0; i < image.colours.size(); ++i)
                        EXPECT_EQ(image.transparent[i], image.colours[i].a < 128) << i;
                    break;
            }
            // Where the mask lets the screen through, the colour is black
            // (the screen is ANDed with the mask, then XORed with the colour).
            for (size_t i = 0; i < image.transparent.size(); ++i) {
                if (!image.transparent[i]) continue;
                if (image.depth == Depth::TrueColour) {
                    EXPECT_EQ(image.colours[i].r | image.colours[i].g | image.colours[i].b, 0) << i;
                } else {
                    EXPECT_EQ(image.palette[image.pixels[i]], (Rgba{0, 0, 0, 255})) << i;
                }
            }
        }
    }
}

TEST(Icons, DrawnWithinTheSquareWithTransparentCorners) {
    for (const IconInfo& icon : Icons())
        for (const Image& image : Images(icon)) {
            SCOPED_TRACE(std::string(icon.name) + " " + std::to_string(static_cast<int>(image.depth)));
            // Indexes 0, 31, 992 and 1023 are the four corners of the 32-wide row-major grid.
            for (int corner : {0, 31, 32 * 31, 32 * 32 - 1}) EXPECT_TRUE(image.transparent[corner]);
            int opaque = 0;
            for (bool t : image.transparent) opaque += !t;
            // More than 450 of the 1024 pixels must be opaque.
            EXPECT_GT(opaque, 450);  // fills most of the square
        }
}

// Grey levels of an image on the dialog face: what is left without colour.
std::vector<int> Grey(const Image& image) {
    std::vector<int> grey;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            Rgba c = image.Over(x, y, kDialogFace);
            // Integer luma with weights of 299, 587 and 114 per thousand; pure red at 255 gives
            // 76.
            grey.push_back((c.r * 299 + c.g * 587 + c.b * 114) / 1000);
        }
    return grey;
}

TEST(Icons, ShapesTellApartWithoutColour) {
    // Outline and glyph both differ: the silhouettes (where the icon is
    // opaque) differ, least between the octagon and the disc (at their
    // eight corners), and the grey pictures, glyphs included, differ
    // clearly for every pair.
    for (Depth depth : {Depth::TrueColour, Depth::Colors256}) {
        // Icons 1 to 4 taken in pairs, six pairs, at two depths.
        for (int a = 1; a <= 4; ++a)
            for (int b = a + 1; b <= 4; ++b) {
                SCOPED_TRACE(std::to_string(a) + " and " + std::to_string(b));
                Image ia = Render(a, depth), ib = Render(b, depth);
                int silhouette = 0;
                // Counts the pixels that are opaque in one icon and transparent in the other.
                for (int i = 0; i < 32 * 32; ++i) silhouette += ia.transparent[i] != ib.transparent[i];
                EXPECT_GE(silhouette, 16);
                std::vector<int> ga = Grey(ia), gb = Grey(ib);
                int grey = 0;
                // A pixel counts when the grey levels differ by more than 64.
                for (int i = 0; i < 32 * 32; ++i) grey += std::abs(ga[i] - gb[i]) > 64;
                EXPECT_GE(grey, 120);
            }
    }
}

TEST(Icons, GlyphsStandOutFromTheirBody) {
    // Each icon has a glyph of clearly other lightness than its body.
    for (const IconInfo& icon : Icons()) {
        SCOPED_TRACE(icon.name);
        std::vector<int> grey = Grey(Render(icon.id, Depth::TrueColour));
        int light = 0, dark = 0;
        // Both counts advance for each pixel; a level of exactly 240 is not counted as light.
        for (int g : grey) light += g > 220 && g != 240, dark += g < 80;
        EXPECT_GE(std::max(light, dark), 40);
    }
}

TEST(Icons, SameDrawingEveryTime) {
    // Rendering and encoding twice must give identical bytes.
    for (const IconInfo& icon : Icons()) EXPECT_EQ(EncodeIco(Images(icon)), EncodeIco(Images(icon)));
}

}  // namespace
