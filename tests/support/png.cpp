#include "support/png.h"

#include <zlib.h>

#include <cstring>
#include <fstream>

namespace kv::test {
namespace {
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}
}  // namespace

std::uint32_t Image::pixel(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return be32(p);
}

Image readPng(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    const std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (data.size() < 8 || std::memcmp(data.data(), signature, 8) != 0) {
        error = "not a PNG file";
        return {};
    }
    Image img;
    std::vector<std::uint8_t> packed;
    for (std::size_t at = 8; at + 12 <= data.size();) {
        const std::uint32_t len = be32(&data[at]);
        const std::string type(reinterpret_cast<const char*>(&data[at + 4]), 4);
        const std::uint8_t* body = &data[at + 8];
        if (at + 12 + len > data.size()) break;
        if (type == "IHDR") {
            img.width = static_cast<int>(be32(body));
            img.height = static_cast<int>(be32(body + 4));
            if (body[8] != 8 || body[9] != 6 || body[12] != 0) {
                error = "only 8-bit RGBA without interlace is read";
                return {};
            }
        } else if (type == "IDAT") {
            packed.insert(packed.end(), body, body + len);
        }
        at += 12 + len;
    }
    const std::size_t stride = static_cast<std::size_t>(img.width) * 4;
    std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(img.height));
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (img.width <= 0 ||
        uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size()) {
        error = "cannot unpack the image data";
        return {};
    }
    img.rgba.resize(stride * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t filter = raw[static_cast<std::size_t>(y) * (stride + 1)];
        const std::uint8_t* src = &raw[static_cast<std::size_t>(y) * (stride + 1) + 1];
        std::uint8_t* dst = &img.rgba[static_cast<std::size_t>(y) * stride];
        const std::uint8_t* up = y > 0 ? dst - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= 4 ? dst[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
            int v = src[i];
            switch (filter) {
                case 1:
                    v += a;
                    break;
                case 2:
                    v += b;
                    break;
                case 3:
                    v += (a + b) / 2;
                    break;
                case 4:
                    v += paeth(a, b, c);
                    break;
                default:
                    break;
            }
            dst[i] = static_cast<std::uint8_t>(v);
        }
    }
    return img;
}

}  // namespace kv::test
