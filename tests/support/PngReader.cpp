#include "support/PngReader.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace testsupport {

namespace {

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// The classic interface, not the simplified one: the simplified one treats
// 16-bit files as linear light and applies gamma, while the references must
// be compared as stored, with 16-bit samples scaled (rounded) to 8 bits.
TPngImage ReadPng(const std::string& fileName) {
    const std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file)
        throw std::runtime_error(fileName + ": cannot open");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::runtime_error(fileName + ": out of memory");
    }
    TPngImage image;
    std::vector<png_bytep> rows;
    // Everything that needs destroying exists before setjmp, so the jump
    // skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(fileName + ": not a readable PNG");
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    image.Width = static_cast<std::int32_t>(png_get_image_width(png, info));
    image.Height = static_cast<std::int32_t>(png_get_image_height(png, info));
    image.Rgba.resize(static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 4);
    rows.resize(static_cast<std::size_t>(image.Height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = image.Rgba.data() + y * static_cast<std::size_t>(image.Width) * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

}  // namespace testsupport
