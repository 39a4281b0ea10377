#include "platform/window/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace kv {

bool writePng(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgba, glm::ivec2 size,
              std::string& error) {
    if (size.x <= 0 || size.y <= 0 || rgba.size() != static_cast<std::size_t>(size.x) * size.y * 4) {
        error = "no image to write";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size.x);
    image.height = static_cast<png_uint_32>(size.y);
    image.format = PNG_FORMAT_RGBA;
    const bool written =
        png_image_write_to_file(&image, file.c_str(), 0, rgba.data(), size.x * 4, nullptr) != 0;
    // On a failed write libpng removes the cut file itself.
    if (!written) error = "cannot write " + file.string() + ": " + image.message;
    png_image_free(&image);
    return written;
}

namespace {

// N of "stem-N.png", or nothing for any other name.
std::optional<long> shotNumber(const std::string& name, const std::string& stem) {
    const std::string head = stem + "-", tail = ".png";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const char* first = name.data() + head.size();
    const char* last = name.data() + name.size() - tail.size();
    long n = 0;
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last || n < 0) return std::nullopt;
    return n;
}

}  // namespace

std::optional<std::filesystem::path> claimNumberedPng(const std::filesystem::path& dir,
                                                      const std::string& stem, std::string& error) {
    // Above the highest number, not in the first gap: shots stay in the order they were taken even
    // after an old one is deleted.
    long highest = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (const auto n = shotNumber(entry.path().filename().string(), stem))
            highest = std::max(highest, *n);
    if (ec) {
        error = "cannot read the folder " + dir.string() + ": " + ec.message();
        return std::nullopt;
    }
    // Another process may take a number between the scan and the creation: then try the next ones.
    for (long n = highest + 1; n < highest + 1000; ++n) {
        std::filesystem::path file = dir / (stem + "-" + std::to_string(n) + ".png");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return file;
        }
        if (errno != EEXIST) {
            error = "cannot create " + file.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    error = "no free screenshot name in " + dir.string();
    return std::nullopt;
}

}  // namespace kv
