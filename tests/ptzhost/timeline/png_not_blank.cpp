// Checks that a PNG shows a picture: enough pixels differ from the
// background (the top-left pixel) and it has several colours.
//   png_not_blank FILE WIDTH HEIGHT
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: png_not_blank FILE WIDTH HEIGHT\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    const unsigned long wantWidth = std::strtoul(argv[2], nullptr, 10);
    const unsigned long wantHeight = std::strtoul(argv[3], nullptr, 10);
    if (image.width != wantWidth || image.height != wantHeight) {
        std::fprintf(stderr, "%s: %ux%u, expected %lux%lu\n", argv[1], image.width, image.height, wantWidth,
                     wantHeight);
        return 1;
    }
    std::size_t differing = 0;
    std::set<std::uint32_t> colours;
    const std::size_t count = pixels.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = &pixels[3 * i];
        differing += (p[0] != pixels[0] || p[1] != pixels[1] || p[2] != pixels[2]) ? 1 : 0;
        if (colours.size() < 1000) {
            colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        }
    }
    const double share = static_cast<double>(differing) / static_cast<double>(count);
    std::printf("%s: %ux%u, %.1f%% of the pixels drawn, %zu colours\n", argv[1], image.width, image.height,
                100.0 * share, colours.size());
    if (share < 0.05 || colours.size() < 8) {
        std::fprintf(stderr, "%s looks blank\n", argv[1]);
        return 1;
    }
    return 0;
}
