/*
 * Makes random identifiers and SHA-256 and HMAC-SHA-256 digests, all as lower-case hex, and loads
 * or first creates the key that custom ids are hashed under. A failing OpenSSL call throws, while
 * a key file that cannot be used is reported through `error` with an empty key. The store saves
 * the result of idKeyCheck and compares it at later starts, so a changed key is noticed before
 * players are looked up.
 */
#include "secrets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace kvs {
namespace {
// Two digits a byte, high half first, with leading zeros kept: 0x0a becomes "0a".
std::string hex(const unsigned char* data, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}
}  // namespace

// The text is twice as long as `bytes`, which must not be negative, since the cast would make it a
// huge size.
std::string randomHex(int bytes) {
    std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes));
    // Without entropy there is no safe ticket to hand out: refuse rather than hand out a weak one.
    if (RAND_bytes(buffer.data(), bytes) != 1) throw std::runtime_error("no random source");
    return hex(buffer.data(), buffer.size());
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return hex(digest, size);
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &size))
        throw std::runtime_error("HMAC-SHA-256 failed");
    return hex(digest, size);
}

std::string loadIdKey(const std::filesystem::path& file, bool create, std::string& error) {
    const std::string where = file.string();
    std::error_code ec;
    // When the file's state cannot be read, exists returns false and the open below reports the
    // reason.
    if (create && !std::filesystem::exists(file, ec)) {
        // O_EXCL: two servers starting on one folder at once keep the first one's key.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            const std::string made = randomHex(32) + "\n";
            // The key must be on disk before it is used: ids hashed under a lost key could not be
            // matched again.
            const bool written = ::write(fd, made.data(), made.size()) == static_cast<ssize_t>(made.size()) &&
                                 ::fsync(fd) == 0;
            ::close(fd);
            if (!written) {
                error = "cannot write the custom-id key " + where + ": " + std::strerror(errno);
                // A partial file could pass as a key at the next start: 40 of the 65 bytes would
                // meet the 32-byte minimum.
                std::filesystem::remove(file, ec);
                return {};
            }
        } else if (errno != EEXIST) {
            error = "cannot make the custom-id key " + where + ": " + std::strerror(errno);
            return {};
        }
    }
    // A key just made is read back here too, so its first use and later starts go through the same
    // trimming and checks.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read the custom-id key " + where;
        return {};
    }
    // A key is a line of text; a longer file is a wrong path (a device, a database), not a key.
    constexpr std::size_t longestKey = 4096;
    // One byte more than allowed, so reading 4097 bytes proves the file too long without reading
    // the rest.
    std::string key(longestKey + 1, '\0');
    in.read(key.data(), static_cast<std::streamsize>(key.size()));
    key.resize(static_cast<std::size_t>(in.gcount()));
    if (key.size() > longestKey) {
        error = "the custom-id key " + where + " is longer than " + std::to_string(longestKey) + " bytes";
        return {};
    }
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
    // Measured without the line end: 31 characters and a newline are refused.
    if (key.size() < minimumIdKeyBytes) {
        error = "the custom-id key " + where + " must hold at least " + std::to_string(minimumIdKeyBytes) +
                " bytes (e.g. openssl rand -hex 32 > " + where + ")";
        return {};
    }
    return key;
}

std::string idKeyCheck(std::string_view key) {
    // This text must stay as it is, or stores already set up would take their own key for a wrong
    // one.
    return hmacSha256Hex(key, "korvela custom-id key check");
}

}  // namespace kvs
