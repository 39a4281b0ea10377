#pragma once
// The device's identifier as the game sees it: stable per machine and per game, but not the raw
// machine id (which other programs see and which must not leave the machine). Derived as
// HMAC-SHA256(key = the machine id, message = the game's application id), as systemd derives its
// application-specific machine ids; where the machine has no id, a random one generated once and
// kept in the settings store.
#include <string>

namespace kv {

// The identifier (32 lower-case hex digits, or the override). Computed once per process.
std::string deviceUniqueIdentifier();
// Used instead from now on (several players on one machine, tests); empty: back to the derived one.
void setDeviceIdOverride(std::string id);
// Opens and sets up the crypto library the derivation uses, so the first deviceUniqueIdentifier() (the
// back-end login, on the main thread) does not pay for that. Safe from any thread.
void prepareDeviceIdentifier();

}  // namespace kv
