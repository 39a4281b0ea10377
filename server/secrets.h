#pragma once
// Random identifiers, session tickets and the keyed hash of custom ids. Tickets are handed to the
// client once and kept only as SHA-256 hashes, and custom ids (each the whole credential of its
// player) only as HMAC-SHA-256 under a key kept outside the database, so a copy of the database
// does not let anyone sign in.
#include <filesystem>
#include <string>
#include <string_view>

namespace kvs {

// `bytes` random bytes from the system's cryptographic generator, as lower-case hex.
std::string randomHex(int bytes);
std::string sha256Hex(std::string_view data);
std::string hmacSha256Hex(std::string_view key, std::string_view data);

// The key of the custom-id hash, read from `file`: its text without the line end, at least
// `minimumIdKeyBytes` bytes. With `create`, a missing file is made with a new random key that
// only its owner may read. On failure the key is empty and `error` says why.
constexpr std::size_t minimumIdKeyBytes = 32;
std::string loadIdKey(const std::filesystem::path& file, bool create, std::string& error);

// What a store keeps to recognise its key: a hash of a fixed text under it, which tells nothing
// of the key, so a server started with another key stops instead of making every player anew.
std::string idKeyCheck(std::string_view key);

}  // namespace kvs
