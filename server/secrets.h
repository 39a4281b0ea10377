#pragma once
// Random identifiers and session tickets. Tickets are handed to the client once and kept only
// as SHA-256 hashes, so a copy of the database does not let anyone sign in.
#include <string>
#include <string_view>

namespace kvs {

// `bytes` random bytes from the system's cryptographic generator, as lower-case hex.
std::string randomHex(int bytes);
std::string sha256Hex(std::string_view data);

}  // namespace kvs
