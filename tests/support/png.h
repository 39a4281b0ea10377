#pragma once
// Reads PNG files through libpng, the reference decoder: a file it refuses is broken for viewers too.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;           // rows from the top
    std::uint32_t pixel(int x, int y) const;  // 0xRRGGBBAA
};

// The image as 8-bit RGBA, read to the closing chunk with every checksum checked; an empty image and
// libpng's reason in `error` when the file is not a sound PNG.
Image readPng(const std::filesystem::path& file, std::string& error);

}  // namespace kv::test
