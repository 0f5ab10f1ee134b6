/*
 * Draws four message-box icons from layered vector shapes and encodes them as ICO data. Design
 * lists an icon's layers in drawing order: shadow, fill, edge, then the symbol's marks. Composite
 * samples each layer's signed distance 8 x 8 times per pixel and blends the layers in order, which
 * gives the true-colour image. Render16 instead snaps each layer to the VGA palette at half
 * coverage, and Render256 quantises the true-colour picture as it looks on the dialog face.
 * EncodeIco writes a directory and then one bitmap body per image.
 */
#include "resources/icons/icons.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "resources/icons/shapes.h"

namespace qmicons {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float Radians(float degrees) { return degrees * kPi / 180.0f; }

// A vertical gradient from top (at y0) to bottom (at y1), alpha included.
struct Paint {
    Rgba top, bottom;
    // With the defaults the gradient spans every row; the icon fills pass their own range, such as
    // rows 2 to 29.
    float y0 = 0, y1 = kSize;
};

// Top and bottom are the same, so the gradient's range has no effect.
Paint Flat(Rgba c) { return {c, c}; }

struct Layer {
    enum Kind {
        kFill,    // the shape
        kEdge,    // a band of the given width just inside the shape's edge
        kShadow,  // the shape, softened over the given width
    };
    Shape shape;
    Kind kind = kFill;
    // Only kEdge and kShadow read the width; kFill ignores it.
    float width = 1;
    Paint paint;
    int vga = -1;  // 16 colours: palette index, or -1 to leave the layer out
};

// The standard VGA indices.
enum Vga { kBlack = 0, kMaroon = 1, kGreen = 2, kOlive = 3, kNavy = 4, kPurple = 5, kTeal = 6, kSilver = 7,
           kGrey = 8, kRed = 9, kLime = 10, kYellow = 11, kBlue = 12, kFuchsia = 13, kAqua = 14, kWhite = 15 };

const Rgba kWhiteInk{255, 255, 255, 255};
// This is black at alpha 80 of 255.
const Rgba kShadowInk{0, 0, 0, 80};

// Body, its soft shadow and its dark edge, the layers every icon starts with.
std::vector<Layer> Body(const Shape& body, Paint fill, Rgba edge, int vgaFill, int vgaEdge) {
    // Layers are composited first to last, so the shadow, shifted by (0.45, 0.9), lies under the
    // fill, and the edge lies over it. The shadow has no VGA index, so it is left out of the
    // 16-colour image.
    return {
        {Translate(body, 0.45f, 0.9f), Layer::kShadow, 1.4f, Flat(kShadowInk)},
        {body, Layer::kFill, 0, fill, vgaFill},
        {body, Layer::kEdge, 1.0f, Flat(edge), vgaEdge},
    };
}

std::vector<Layer> Stop() {
    // A stop sign: an octagon with flat top and sides, and a white cross.
    const Point c{16, 15.5f};
    // R is the vertex distance of an octagon whose apothem is apothem - radius = 12: 12 / cos
    // 22.5° ≈ 12.99. Because the vertices start at 22.5°, the edge normals fall at 0°, 90° and so
    // on, which gives flat top, bottom and sides.
    const float radius = 2.0f, apothem = 14.0f;
    std::vector<Point> core;
    for (int k = 0; k < 8; ++k) {
        float a = Radians(22.5f + 45.0f * k);
        float R = (apothem - radius) / std::cos(Radians(22.5f));
        core.push_back({c.x + R * std::cos(a), c.y + R * std::sin(a)});
    }
    Shape body = RoundedPolygon(core, radius);
    // The fill shades from rows 2 to 29; in 16 colours the fill is red and the edge maroon.
    auto layers = Body(body, {{242, 86, 76, 255}, {192, 20, 27, 255}, 2, 29}, {138, 16, 20, 255}, kRed, kMaroon);
    const float d = 4.9f, w = 1.9f;
    // The two diagonal capsules cross at c, each spanning 9.8 pixels in x and in y.
    layers.push_back({Capsule({c.x - d, c.y - d}, {c.x + d, c.y + d}, w), Layer::kFill, 0, Flat(kWhiteInk), kWhite});
    layers.push_back({Capsule({c.x + d, c.y - d}, {c.x - d, c.y + d}, w), Layer::kFill, 0, Flat(kWhiteInk), kWhite});
    return layers;
}

std::vector<Layer> Question() {
    // A speech bubble with its tail at the lower left, and a question mark.
    Shape bubble = RoundedBox(2, 2, 30, 24.5f, 7.0f);
    Shape tail = RoundedPolygon({{9, 21}, {15.5f, 21}, {6.8f, 28.6f}}, 0.6f);
    // The triangle is joined to the bubble, so fill, edge and shadow follow the outline of both
    // together.
    Shape body = Union(bubble, tail);
    auto layers = Body(body, {{86, 152, 235, 255}, {28, 92, 180, 255}, 2, 28}, {22, 72, 142, 255}, kBlue, kNavy);
    const Point hook{16, 9.9f};
    const float R = 4.1f, w = 1.75f;
    // The arc runs 232° from 168°, ending at 400°, that is 40°. Since y grows downward, its end
    // lies at about (19.1, 12.5), below and right of the hook's centre, and from there the stem
    // runs to (16, 15.3).
    const float a0 = Radians(168), a1 = Radians(168 + 232);
    Point end{hook.x + R * std::cos(a1), hook.y + R * std::sin(a1)};
    layers.push_back({Arc(hook, R, a0, a1, w), Layer::kFill, 0, Flat(kWhiteInk), kWhite});
    layers.push_back({Capsule(end, {16, 15.3f}, w), Layer::kFill, 0, Flat(kWhiteInk), kWhite});
    layers.push_back({Capsule({16, 15.3f}, {16, 16.2f}, w), Layer::kFill, 0, Flat(kWhiteInk), kWhite});
    layers.push_back({Circle({16, 20.4f}, 1.95f), Layer::kFill, 0, Flat(kWhiteInk), kWhite});
    return layers;
}

std::vector<Layer> Warning() {
    // A triangle on its base with rounded corners, and an exclamation mark.
    Shape body = RoundedPolygon({{16, 3.9f}, {27.8f, 26.9f}, {4.2f, 26.9f}}, 2.4f);
    auto layers =
        Body(body, {{255, 218, 84, 255}, {242, 166, 0, 255}, 3, 28}, {160, 104, 0, 255}, kYellow, kBlack);
    // The marks are near-black and map to VGA black.
    const Rgba ink{40, 36, 30, 255};
    layers.push_back({TaperedCapsule({16, 10.8f}, {16, 19.2f}, 2.05f, 1.45f), Layer::kFill, 0, Flat(ink), kBlack});
    layers.push_back({Circle({16, 23.4f}, 1.85f), Layer::kFill, 0, Flat(ink), kBlack});
    return layers;
}

std::vector<Layer> Information() {
    // A disc with a lower-case i.
    Shape body = Circle({16, 15.5f}, 14.2f);
    auto layers = Body(body, {{56, 170, 214, 255}, {10, 110, 160, 255}, 2, 29}, {8, 84, 124, 255}, kTeal, kNavy);
    // The gap between dot and stem stays open in 16 colours too.
    layers.push_back({Circle({16, 8.6f}, 2.05f), Layer::kFill, 0, Flat(kWhiteInk), kWhite});
    // The stem starts at 14.3, clear of the dot, which reaches down to about 10.65.
    layers.push_back({Capsule({16, 14.3f}, {16, 22.4f}, 2.0f), Layer::kFill, 0, Flat(kWhiteInk), kWhite});
    return layers;
}

// Identifiers 1 to 4 are the ones Icons lists; any other throws std::invalid_argument, which
// Render passes on.
std::vector<Layer> Design(int id) {
    switch (id) {
        case 1: return Stop();
        case 2: return Question();
        case 3: return Warning();
        case 4: return Information();
    }
    throw std::invalid_argument("no icon with that identifier");
}

// Straight-alpha colour in 0..1.
struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
};

Colour ToColour(Rgba c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

// Values are clamped to 0..1 before scaling, so anything out of range gives 0 or 255; 0.5 rounds
// to 128.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

Colour PaintAt(const Paint& paint, float y) {
    // t is 0 at y0 and 1 at y1 and stays there beyond them. With rows 2 to 29, a sample at 15.5
    // gets t = 13.5 / 27 = 0.5.
    float t = std::clamp((y - paint.y0) / (paint.y1 - paint.y0), 0.0f, 1.0f);
    Colour a = ToColour(paint.top), b = ToColour(paint.bottom);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Share of pixel (x, y) that the layer covers, from 8 x 8 samples.
float Coverage(const Layer& layer, int x, int y) {
    constexpr int n = 8;
    float sum = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Samples sit at the centres of an 8 x 8 grid within the pixel; the first is at (x +
            // 1/16, y + 1/16).
            float d = layer.shape({x + (i + 0.5f) / n, y + (j + 0.5f) / n});
            switch (layer.kind) {
                case Layer::kFill: sum += d < 0; break;
                // Only samples inside the shape and within width of its edge count.
                case Layer::kEdge: sum += d < 0 && d > -layer.width; break;
                // This is a soft ramp: a sample on the edge (d = 0) counts 0.5, a sample at d <=
                // -width / 2 counts fully, and one at d >= width / 2 not at all.
                case Layer::kShadow: sum += std::clamp(0.5f - d / layer.width, 0.0f, 1.0f); break;
            }
        }
    return sum / (n * n);
}

// Source over destination, straight alpha.
Colour Over(Colour src, float coverage, Colour dst) {
    float a = src.a * coverage;
    // out is the combined alpha, and each colour is weighted by its share of it. A half-covered
    // opaque source over an opaque destination gives a = 0.5, out = 1 and an even mix.
    float out = a + dst.a * (1 - a);
    // When neither side has any alpha, the result is transparent black and no division by zero
    // occurs.
    if (out <= 0) return {};
    auto mix = [&](float s, float d) { return (s * a + d * dst.a * (1 - a)) / out; };
    return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), out};
}

std::vector<Colour> Composite(const std::vector<Layer>& layers) {
    // The canvas starts fully transparent.
    std::vector<Colour> canvas(kSize * kSize);
    for (const Layer& layer : layers)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                float c = Coverage(layer, x, y);
                // The gradient is read at the row's centre; pixels the layer does not touch keep
                // their value.
                if (c > 0) canvas[y * kSize + x] = Over(PaintAt(layer.paint, y + 0.5f), c, canvas[y * kSize + x]);
            }
    return canvas;
}

Image RenderTrueColour(const std::vector<Layer>& layers) {
    Image image;
    image.depth = Depth::TrueColour;
    for (const Colour& c : Composite(layers)) {
        Rgba p{Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
        // Where alpha is ignored (Windows 9x draws through the mask), a
        // pixel less than half covered shows the screen unchanged: its
        // colour is black. Blended, it only darkens the dark edge a little.
        const bool transparent = p.a < 128;
        if (transparent) p.r = p.g = p.b = 0;
        if (p.a == 0) p = {};
        image.colours.push_back(p);
        // This flag becomes the AND mask, and Render256 copies it as it stands.
        image.transparent.push_back(transparent);
    }
    return image;
}

// Hard edges from the standard palette: each layer covers the pixels it
// covers at least half; an edge is the outermost ring of its shape's pixels.
Image Render16(const std::vector<Layer>& layers) {
    Image image;
    image.depth = Depth::Colors16;
    image.palette.assign(VgaPalette().begin(), VgaPalette().end());
    // Every pixel starts as transparent black, which the AND mask turns into the screen behind.
    image.pixels.assign(kSize * kSize, kBlack);
    image.transparent.assign(kSize * kSize, true);
    for (const Layer& layer : layers) {
        // Layers without a VGA index, such as the shadow, are not drawn.
        if (layer.vga < 0) continue;
        Layer solid = layer;
        // An edge layer is measured as a fill too, so its ring is found from the shape's own
        // pixels rather than from a band of the given width.
        solid.kind = Layer::kFill;
        std::vector<bool> inside(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) inside[y * kSize + x] = Coverage(solid, x, y) >= 0.5f;
        auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < kSize && y < kSize && inside[y * kSize + x]; };
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                bool paint = in(x, y);
                if (paint && layer.kind == Layer::kEdge)
                    paint = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
                if (!paint) continue;
                image.pixels[y * kSize + x] = static_cast<uint8_t>(layer.vga);
                image.transparent[y * kSize + x] = false;
            }
    }
    return image;
}

int Distance2(Rgba a, Rgba b) {
    int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    // This is the squared RGB distance weighted 3, 4 and 2, with alpha ignored; pure red to black
    // scores 3 * 255² = 195075.
    return dr * dr * 3 + dg * dg * 4 + db * db * 2;
}

// Median cut of the colours into at most count representatives.
std::vector<Rgba> MedianCut(std::vector<Rgba> colours, size_t count) {
    std::vector<std::vector<Rgba>> boxes;
    // No colours means no boxes, and so an empty result.
    if (!colours.empty()) boxes.push_back(std::move(colours));
    auto channel = [](const Rgba& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : c.b; };
    while (boxes.size() < count) {
        // Split the box with the widest channel range.
        int best = -1, bestRange = 0, bestChannel = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].size() < 2) continue;
            for (int k = 0; k < 3; ++k) {
                auto [lo, hi] = std::minmax_element(boxes[i].begin(), boxes[i].end(), [&](const Rgba& a, const Rgba& b) {
                    return channel(a, k) < channel(b, k);
                });
                int range = channel(*hi, k) - channel(*lo, k);
                // Only a strictly larger range replaces the choice, so ties keep the earlier box
                // and, within it, red before green before blue.
                if (range > bestRange) best = static_cast<int>(i), bestRange = range, bestChannel = k;
            }
        }
        // The loop stops early when no box of two or more colours has any range left, and fewer
        // than count colours come back.
        if (best < 0) break;
        auto& box = boxes[best];
        std::sort(box.begin(), box.end(),
                  [&](const Rgba& a, const Rgba& b) { return channel(a, bestChannel) < channel(b, bestChannel); });
        // After sorting on the chosen channel, the upper half becomes a new box: of 5 colours, the
        // lower box keeps 2 and the upper gets 3.
        std::vector<Rgba> upper(box.begin() + box.size() / 2, box.end());
        box.resize(box.size() / 2);
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgba> result;
    for (const auto& box : boxes) {
        long r = 0, g = 0, b = 0;
        for (const Rgba& c : box) r += c.r, g += c.g, b += c.b;
        long n = static_cast<long>(box.size());
        // Each representative is the rounded mean of its box, made opaque; reds of 10 and 13 give
        // (23 + 1) / 2 = 12.
        result.push_back({static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                          static_cast<uint8_t>((b + n / 2) / n), 255});
    }
    return result;
}

// The true-colour picture on the dialog face where it is at least half
// opaque, with an adaptive palette; index 0 is black, the value of every
// transparent pixel.
Image Render256(const std::vector<Layer>& layers) {
    Image truecolour = RenderTrueColour(layers);
    Image image;
    image.depth = Depth::Colors256;
    image.transparent = truecolour.transparent;
    std::vector<Rgba> shown(kSize * kSize);
    std::vector<Rgba> distinct;
    std::map<uint32_t, bool> seen;
    for (int i = 0; i < kSize * kSize; ++i) {
        if (image.transparent[i]) continue;
        // The colour is taken as blended onto kDialogFace, so the palette fits what is actually
        // seen.
        shown[i] = truecolour.Over(i % kSize, i / kSize, kDialogFace);
        // The key packs RGB only; the blended alpha plays no part in telling colours apart.
        uint32_t key = shown[i].r << 16 | shown[i].g << 8 | shown[i].b;
        if (!seen[key]) seen[key] = true, distinct.push_back(shown[i]);
    }
    // Index 0 is kept for black, the value of transparent pixels, and the cut adds at most 255
    // more. Entries left unused are filled with black.
    image.palette = {{0, 0, 0, 255}};
    for (const Rgba& c : MedianCut(distinct, 255)) image.palette.push_back(c);
    image.palette.resize(256, Rgba{0, 0, 0, 255});
    image.pixels.assign(kSize * kSize, 0);
    for (int i = 0; i < kSize * kSize; ++i) {
        if (image.transparent[i]) continue;
        int best = 0;
        for (int k = 1; k < 256; ++k)
            if (Distance2(shown[i], image.palette[k]) < Distance2(shown[i], image.palette[best])) best = k;
        image.pixels[i] = static_cast<uint8_t>(best);
    }
    return image;
}

void Put16(std::string& out, unsigned v) {
    // Values are written little-endian, low byte first, as the ICO and bitmap headers require.
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One image as an icon resource holds it: BITMAPINFOHEADER (double
// height), palette, colour rows bottom-up, then the AND mask, each row
// padded to four bytes.
std::string EncodeImage(const Image& image) {
    const int bits = static_cast<int>(image.depth);
    // The depth's value serves as the bit count. Rows are rounded up to four bytes: at 4 bits, a
    // 32-pixel row takes (128 + 31) / 32 * 4 = 16 bytes.
    const int xorRow = (kSize * bits + 31) / 32 * 4, andRow = (kSize + 31) / 32 * 4;
    std::string out;
    Put32(out, 40);
    Put32(out, kSize);
    // The height counts the colour rows and the mask rows together.
    Put32(out, kSize * 2);
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);                                   // BI_RGB
    Put32(out, (xorRow + andRow) * kSize);           // image size
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);                                   // colours used: all
    Put32(out, 0);
    // Each palette entry is B, G, R and a zero byte. Only the entries present are written, and
    // RenderTrueColour sets none.
    for (const Rgba& c : image.palette) {
        out.push_back(static_cast<char>(c.b));
        out.push_back(static_cast<char>(c.g));
        out.push_back(static_cast<char>(c.r));
        out.push_back('\0');
    }
    for (int y = kSize - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < kSize; ++x) {
            int i = y * kSize + x;
            switch (image.depth) {
                case Depth::TrueColour: {
                    const Rgba& c = image.colours[i];
                    // A true-colour pixel is B, G, R and then alpha.
                    row += {static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r), static_cast<char>(c.a)};
                    break;
                }
                case Depth::Colors256: row.push_back(static_cast<char>(image.pixels[i])); break;
                case Depth::Colors16:
                    // Two pixels share a byte, the left one in the high half: indices 9 and then 4
                    // pack to 0x94.
                    if (x % 2 == 0) row.push_back(static_cast<char>(image.pixels[i] << 4));
                    else row.back() = static_cast<char>(row.back() | image.pixels[i]);
                    break;
            }
        }
        row.resize(xorRow, '\0');
        out += row;
    }
    for (int y = kSize - 1; y >= 0; --y) {
        std::string row(andRow, '\0');
        for (int x = 0; x < kSize; ++x)
            if (image.transparent[y * kSize + x]) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        out += row;
    }
    return out;
}

}  // namespace

Rgba Image::Over(int x, int y, Rgba background) const {
    int i = y * kSize + x;
    // Paletted images have no partial alpha: a transparent pixel shows the background, and any
    // other pixel its palette colour.
    if (depth != Depth::TrueColour) return transparent[i] ? background : palette[pixels[i]];
    // True colour blends at full coverage, and the result's alpha combines both alphas.
    Colour c = qmicons::Over(ToColour(colours[i]), 1.0f, ToColour(background));
    return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
}

const std::vector<IconInfo>& Icons() {
    // These are the depths each icon is offered in; question lists no 16-colour image.
    static const std::vector<IconInfo> icons = {
        {1, "stop", {Depth::Colors16, Depth::Colors256, Depth::TrueColour}},
        {2, "question", {Depth::TrueColour, Depth::Colors256}},
        {3, "warning", {Depth::Colors16, Depth::Colors256, Depth::TrueColour}},
        {4, "information", {Depth::Colors16, Depth::Colors256, Depth::TrueColour}},
    };
    return icons;
}

const std::array<Rgba, 16>& VgaPalette() {
    static const std::array<Rgba, 16> palette = {{
        {0, 0, 0, 255}, {128, 0, 0, 255}, {0, 128, 0, 255}, {128, 128, 0, 255},
        {0, 0, 128, 255}, {128, 0, 128, 255}, {0, 128, 128, 255}, {192, 192, 192, 255},
        {128, 128, 128, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 0, 255},
        {0, 0, 255, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}, {255, 255, 255, 255},
    }};
    return palette;
}

Image Render(int id, Depth depth) {
    std::vector<Layer> layers = Design(id);
    switch (depth) {
        case Depth::Colors16: return Render16(layers);
        case Depth::Colors256: return Render256(layers);
        case Depth::TrueColour: return RenderTrueColour(layers);
    }
    // A depth outside the three cases throws here, after Design has already checked the
    // identifier.
    throw std::invalid_argument("no such depth");
}

std::string EncodeIco(const std::vector<Image>& images) {
    std::vector<std::string> bodies;
    for (const Image& image : images) bodies.push_back(EncodeImage(image));
    std::string out;
    Put16(out, 0);
    Put16(out, 1);  // icon
    Put16(out, static_cast<unsigned>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, and each body
    // follows the one before; with two images the first body starts at 22 + 16 = 38.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int bits = static_cast<int>(images[i].depth);
        // Width and height take one byte each.
        out.push_back(static_cast<char>(kSize));
        out.push_back(static_cast<char>(kSize));
        out.push_back(static_cast<char>(bits == 4 ? 16 : 0));  // colour count: 0 for 256 and more
        out.push_back('\0');
        Put16(out, 1);
        Put16(out, bits);
        Put32(out, static_cast<uint32_t>(bodies[i].size()));
        Put32(out, offset);
        offset += static_cast<uint32_t>(bodies[i].size());
    }
    for (const std::string& body : bodies) out += body;
    return out;
}

}  // namespace qmicons
