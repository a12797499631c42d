// Checks that a PNG shows a picture: it has the expected size, enough pixels
// differ from the background (the top-left pixel), and each colour named
// covers at least the pixels given, so that a picture drawn only in part
// (a browser's error page shows what came before the error) does not pass.
//   png_not_blank FILE WIDTH HEIGHT [RRGGBB:PIXELS]...
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: png_not_blank FILE WIDTH HEIGHT [RRGGBB:PIXELS]...\n");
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
    std::map<std::uint32_t, std::size_t> wanted;
    std::map<std::uint32_t, std::size_t> least;
    for (int i = 4; i < argc; ++i) {
        char *end = nullptr;
        const auto rgb = static_cast<std::uint32_t>(std::strtoul(argv[i], &end, 16));
        wanted[rgb] = 0;
        least[rgb] = *end == ':' ? std::strtoul(end + 1, nullptr, 10) : 1;
    }
    std::size_t differing = 0;
    std::set<std::uint32_t> colours;
    const std::size_t count = pixels.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = &pixels[3 * i];
        differing += (p[0] != pixels[0] || p[1] != pixels[1] || p[2] != pixels[2]) ? 1 : 0;
        const auto rgb = static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        if (colours.size() < 1000) {
            colours.insert(rgb);
        }
        if (const auto it = wanted.find(rgb); it != wanted.end()) {
            ++it->second;
        }
    }
    const double share = static_cast<double>(differing) / static_cast<double>(count);
    std::printf("%s: %ux%u, %.1f%% of the pixels drawn, %zu colours\n", argv[1], image.width, image.height,
                100.0 * share, colours.size());
    if (share < 0.05 || colours.size() < 8) {
        std::fprintf(stderr, "%s looks blank\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (const auto &[rgb, pixelCount] : wanted) {
        if (pixelCount < least[rgb]) {
            std::fprintf(stderr, "%s: colour %06X covers %zu pixels, expected at least %zu\n", argv[1],
                         static_cast<unsigned>(rgb), pixelCount, least[rgb]);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
