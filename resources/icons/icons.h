// The library's four message icons, drawn from code. Each is a list of
// layers (shapes with their paint) rendered three ways: 32-bit with an
// anti-aliased alpha channel, 256 colours with an adaptive palette and the
// edges blended onto a light dialog face, and 16 colours from the standard
// VGA palette with hard edges. Portable: no windows.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qmicons {

constexpr int kSize = 32;

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

// Image formats of an icon resource, by bits per pixel.
enum class Depth { Colors16 = 4, Colors256 = 8, TrueColour = 32 };

// A 32 x 32 image, top row first. For 16 and 256 colours, pixels[i] is an
// index into palette; for true colour, colours holds the pixels with their
// alpha. transparent[i] is the AND-mask bit (the screen shows through).
struct Image {
    Depth depth = Depth::TrueColour;
    std::vector<Rgba> palette;          // 16 or 256 entries; empty for 32-bit
    std::vector<uint8_t> pixels;        // indices, for 16 and 256 colours
    std::vector<Rgba> colours;          // for 32-bit
    std::vector<bool> transparent;      // kSize * kSize

    // The colour a pixel shows over a background of the given colour.
    Rgba Over(int x, int y, Rgba background) const;
};

struct IconInfo {
    int id;                     // group icon resource identifier
    const char* name;           // file name stem: stop, question, warning, information
    std::vector<Depth> depths;  // images in the order the file holds them
};

// Identifiers 1 to 4: stop, question, warning, information.
const std::vector<IconInfo>& Icons();

// Renders icon id (1 to 4) at the given depth.
Image Render(int id, Depth depth);

// The standard 16-colour (VGA) palette that 16-colour icons use.
const std::array<Rgba, 16>& VgaPalette();

// The face colour that the 256-colour images' edges are blended onto.
constexpr Rgba kDialogFace{240, 240, 240, 255};

// The bytes of an .ico file holding the given images (each 32 x 32).
std::string EncodeIco(const std::vector<Image>& images);

}  // namespace qmicons
