#include "platform/render/program_cache.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/core/checksum.h"
#include "platform/core/log.h"

namespace kv::gl {
namespace {

// A file: this header, then the driver's binary.
struct FileHeader {
    char magic[8];
    std::uint64_t driver;   // checksum of the driver's name and version strings
    std::uint64_t sources;  // checksum of the program's shader text
    std::uint32_t format;   // the driver's binary format
    std::uint32_t length;   // of the binary
    std::uint64_t binary;   // checksum of the binary
};
static_assert(sizeof(FileHeader) == 40, "the header is written as it lies in memory");
constexpr char fileMagic[8] = {'K', 'V', 'P', 'R', 'O', 'G', '1', '\n'};
// Far above any program of this game (a few kilobytes); a longer length is a damaged file.
constexpr std::uint32_t longestBinary = 16u << 20;

std::filesystem::path& cacheFolder() {
    static std::filesystem::path folder;
    return folder;
}

// Another driver, or this one updated, reads none of the files the old one wrote.
std::uint64_t driverKey() {
    std::string id;
    for (const GLenum which : {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION}) {
        const auto* text = reinterpret_cast<const char*>(glGetString(which));
        id += text ? text : "";
        id += '\n';
    }
    return checksum64(id);
}

bool driverHasBinaries() {
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    return formats > 0;
}

GLuint loadFile(const std::filesystem::path& file, std::uint64_t driver, std::uint64_t sources) {
    std::ifstream in(file, std::ios::binary);
    FileHeader h{};
    if (!in || !in.read(reinterpret_cast<char*>(&h), sizeof h)) return 0;
    if (std::memcmp(h.magic, fileMagic, sizeof fileMagic) != 0 || h.driver != driver ||
        h.sources != sources || h.length == 0 || h.length > longestBinary)
        return 0;
    std::string binary(h.length, '\0');
    if (!in.read(binary.data(), h.length) || checksum64(binary) != h.binary) return 0;
    const GLuint program = glCreateProgram();
    glProgramBinary(program, h.format, binary.data(), static_cast<GLsizei>(h.length));
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    glDeleteProgram(program);
    // A format the driver does not know is an error of its own; nothing later should see it.
    while (glGetError() != GL_NO_ERROR) continue;
    return 0;
}

void storeFile(const std::filesystem::path& file, GLuint program, std::uint64_t driver,
               std::uint64_t sources) {
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0 || static_cast<std::uint32_t>(length) > longestBinary) return;
    std::string binary(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    GLenum format = 0;
    glGetProgramBinary(program, length, &written, &format, binary.data());
    if (written <= 0) return;
    binary.resize(static_cast<std::size_t>(written));
    FileHeader h{};
    std::memcpy(h.magic, fileMagic, sizeof fileMagic);
    h.driver = driver;
    h.sources = sources;
    h.format = format;
    h.length = static_cast<std::uint32_t>(binary.size());
    h.binary = checksum64(binary);

    // Written beside it under a name of this process's own, then put in its place: a start killed
    // halfway, or another start writing the same program, leaves the old file or a whole new one.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::path temporary = file.string() + "." + std::to_string(::getpid()) + ".new";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.write(binary.data(), static_cast<std::streamsize>(binary.size()));
    out.close();
    if (out) std::filesystem::rename(temporary, file, ec);
    if (out && !ec) return;
    std::filesystem::remove(temporary, ec);
    static bool told = false;  // once a start: the next program would fail the same way
    if (!told) log::info("render: cannot keep compiled programs in " + file.parent_path().string());
    told = true;
}

}  // namespace

void setProgramCacheFolder(const std::filesystem::path& folder) {
    cacheFolder() = folder;
}

CachedProgram cachedProgram(std::string_view name, std::string_view sources,
                            const std::function<unsigned int(std::string& error)>& build,
                            std::string& error) {
    const std::filesystem::path& folder = cacheFolder();
    const bool cached = !folder.empty() && driverHasBinaries();
    std::uint64_t driver = 0, key = 0;
    std::filesystem::path file;
    if (cached) {
        driver = driverKey();
        key = checksum64(sources);
        file = folder / (std::string(name) + ".program");
        if (const GLuint program = loadFile(file, driver, key)) return {program, true};
    }
    const GLuint program = build(error);
    if (program && cached) storeFile(file, program, driver, key);
    return {program, false};
}

}  // namespace kv::gl
