// qmicons OUTDIR [--preview FILE.png]
// Writes the library's four message icons as OUTDIR/<name>.ico (stop,
// question, warning, information), and optionally a preview sheet: each
// icon in each of its formats at its own size and enlarged, on the dialog
// face colour.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "resources/icons/icons.h"
#include "resources/png_writer.h"

namespace {

// True only when the file opened and every byte was written, since the stream's state records
// either failure.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Lays out one row per icon: three images at their own size, then the same three enlarged, with
// columns in the order true colour, 256, 16. With kSize 32 this gives small 44 and large 204, so
// the sheet is 12 + 132 + 612 = 756 wide and 12 + 816 = 828 high.
std::string Preview() {
    using namespace qmicons;
    const int zoom = 6, pad = 12;
    const Depth columns[] = {Depth::TrueColour, Depth::Colors256, Depth::Colors16};
    const int small = kSize + pad, large = kSize * zoom + pad;
    const int width = pad + 3 * small + 3 * large, height = pad + 4 * large;
    // Three bytes per pixel, matching the 3 channels passed to Encode.
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 3);
    auto put = [&](int x, int y, Rgba c) {
        uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) put(x, y, kDialogFace);
    int row = 0;
    for (const IconInfo& icon : Icons()) {
        int top = pad + row++ * large;
        for (int k = 0; k < 3; ++k) {
            // A column whose format the icon's file does not hold stays plain face colour.
            bool has = false;
            for (Depth d : icon.depths) has |= d == columns[k];
            if (!has) continue;
            Image image = Render(icon.id, columns[k]);
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    // Blending onto the face makes transparent pixels look as they would in a
                    // dialog.
                    Rgba c = image.Over(x, y, kDialogFace);
                    put(pad + k * small + x, top + y, c);
                    // Each source pixel becomes a zoom by zoom block in the enlarged copy.
                    for (int j = 0; j < zoom; ++j)
                        for (int i = 0; i < zoom; ++i)
                            put(pad + 3 * small + k * large + x * zoom + i, top + y * zoom + j, c);
                }
        }
    }
    return qmpng::Encode(width, height, 3, px);
}

}  // namespace

int main(int argc, char** argv) {
    // Accepts OUTDIR alone or OUTDIR --preview FILE; any other form exits with 2.
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--preview")) {
        std::fprintf(stderr, "usage: qmicons OUTDIR [--preview FILE.png]\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const qmicons::IconInfo& icon : qmicons::Icons()) {
        std::vector<qmicons::Image> images;
        // Images go into the .ico in the order icon.depths lists them.
        for (qmicons::Depth depth : icon.depths) images.push_back(qmicons::Render(icon.id, depth));
        std::string path = folder + "/" + icon.name + ".ico";
        // The first failed write exits with 1; files already written stay.
        if (!WriteFile(path, qmicons::EncodeIco(images))) {
            std::fprintf(stderr, "qmicons: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // The preview is written only after every .ico succeeded.
    if (argc == 4 && !WriteFile(argv[3], Preview())) {
        std::fprintf(stderr, "qmicons: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
