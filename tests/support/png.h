#pragma once
// Reads the PNG files the game writes (8-bit RGBA, no interlace), for tests that look at screenshots.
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

// Empty image and a reason in `error` when the file is not such a PNG.
Image readPng(const std::filesystem::path& file, std::string& error);

}  // namespace kv::test
