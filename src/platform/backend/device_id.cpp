#include "platform/backend/device_id.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>

#include <sys/random.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/core/log.h"
#include "platform/core/shared_library.h"
#include "platform/store/setting.h"

namespace kv {
namespace {

// The game's application id: fixed, so the derived id stays the same across versions.
constexpr std::array<std::uint8_t, 16> applicationId = {0x6b, 0x6f, 0x72, 0x76, 0x65, 0x6c, 0x61, 0x2d,
                                                        0x9e, 0x31, 0x4a, 0xd2, 0x85, 0x0c, 0x77, 0x13};
inline constexpr StringSetting storedDeviceId{"deviceId", ""};

std::string hex(const std::uint8_t* data, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

std::optional<std::array<std::uint8_t, 16>> machineId() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(file);
        std::string text;
        if (!(in >> text) || text.size() != 32) continue;
        std::array<std::uint8_t, 16> id{};
        bool ok = true;
        for (std::size_t i = 0; i < 16 && ok; ++i) {
            auto nibble = [&](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                ok = false;
                return 0;
            };
            id[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
        }
        if (ok) return id;
    }
    return std::nullopt;
}

// HMAC-SHA256 from libcrypto, opened when the id is first asked for (the back-end login): the game
// does not link it, so a start does not pay for loading it. By then the HTTP library has brought it in.
bool hmacSha256(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* data, std::size_t size,
                std::uint8_t* mac, unsigned int& macSize) {
    struct Crypto {
        decltype(&HMAC) hmac = nullptr;
        decltype(&EVP_sha256) sha256 = nullptr;
    };
    static const Crypto* crypto = []() -> const Crypto* {
        static SharedLibrary lib("libcrypto.so.3");
        static Crypto fns;
        lib.bind(fns.hmac, "HMAC");
        lib.bind(fns.sha256, "EVP_sha256");
        if (!lib.failed()) return &fns;
        log::warning("device id: libcrypto.so.3 cannot be used (" + lib.error() + ")");
        return nullptr;
    }();
    return crypto && crypto->hmac(crypto->sha256(), key, static_cast<int>(keySize), data, size, mac,
                                  &macSize) != nullptr;
}

std::string derived() {
    if (auto id = machineId()) {
        std::uint8_t mac[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (hmacSha256(id->data(), id->size(), applicationId.data(), applicationId.size(), mac, size)) {
            // Shaped as a version-4 UUID, as the derivation this follows does.
            mac[6] = static_cast<std::uint8_t>((mac[6] & 0x0F) | 0x40);
            mac[8] = static_cast<std::uint8_t>((mac[8] & 0x3F) | 0x80);
            return hex(mac, 16);
        }
    }
    std::string kept = storedDeviceId.get();
    if (kept.empty()) {
        std::uint8_t random[16];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            log::warning("device id: no random source; using a fixed id");
            return std::string(32, '0');
        }
        kept = hex(random, sizeof random);
        storedDeviceId.set(kept);
        settings().flush();
        log::info("device id: this machine has no machine id; generated one and kept it in the settings");
    }
    return kept;
}

std::string& overrideId() {
    static std::string id;
    return id;
}

}  // namespace

std::string deviceUniqueIdentifier() {
    if (!overrideId().empty()) return overrideId();
    static const std::string id = derived();
    return id;
}

void prepareDeviceIdentifier() {
    // One derivation with a throwaway key: the library's own one-time set-up (its configuration, the
    // digest's implementation) happens here.
    std::uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    hmacSha256(applicationId.data(), applicationId.size(), applicationId.data(), applicationId.size(), mac,
               size);
}

void setDeviceIdOverride(std::string id) {
    overrideId() = std::move(id);
}

}  // namespace kv
