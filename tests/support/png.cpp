/*
 * Decodes a PNG into rows of 8-bit RGBA. readPng opens the file and owns the buffers, and decode
 * drives libpng to fill them. A libpng error comes back by longjmp into decode, which frees the
 * structs and reports failure, with the message already in the caller's string.
 */
#include "support/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace kv::test {
namespace {

// libpng must not get control back from its error handler, so this stores the message first and
// then jumps to the setjmp in decode.
void onError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Everything that must survive the longjmp lives in the caller; this frame holds only plain data.
bool decode(std::FILE* f, Image& img, std::vector<png_bytep>& rows, std::string& error) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onError, onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
    // A failed step leaves the later pointers null, so the last one stands for all three.
    if (!endInfo) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "libpng cannot start";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Whatever the file holds, hand it back as 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Pixels without alpha get 0xff, opaque; with the expansions above, each pixel is then four
    // bytes, as Image::pixel expects.
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    img.width = static_cast<int>(png_get_image_width(png, info));
    img.height = static_cast<int>(png_get_image_height(png, info));
    // Read after the update above, so it counts converted pixels: 10 of them make 40 bytes.
    const std::size_t stride = png_get_rowbytes(png, info);
    img.rgba.resize(stride * static_cast<std::size_t>(img.height));
    rows.resize(static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y)
        rows[static_cast<std::size_t>(y)] = &img.rgba[stride * static_cast<std::size_t>(y)];
    png_read_image(png, rows.data());
    png_read_end(png, endInfo);  // the closing chunk and its checksum too
    png_destroy_read_struct(&png, &info, &endInfo);
    return true;
}

}  // namespace

std::uint32_t Image::pixel(int x, int y) const {
    // With width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92. The coordinates must lie
    // inside the image.
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

Image readPng(const std::filesystem::path& file, std::string& error) {
    const std::unique_ptr<std::FILE, FileCloser> f(std::fopen(file.c_str(), "rb"));
    if (!f) {
        error = "cannot open " + file.string();
        return {};
    }
    Image img;
    std::vector<png_bytep> rows;
    if (!decode(f.get(), img, rows, error)) return {};
    return img;
}

}  // namespace kv::test
