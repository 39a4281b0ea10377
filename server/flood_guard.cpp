#include "flood_guard.h"

#include <algorithm>

#include <arpa/inet.h>

#include "secrets.h"

namespace kvs {

using Clock = std::chrono::steady_clock;

RateLimiter::RateLimiter(int limit, std::chrono::milliseconds window, std::size_t maxKeys)
    : limit_(limit),
      perMs_(static_cast<double>(limit) / static_cast<double>(window.count())),
      maxKeys_(maxKeys) {}

void RateLimiter::refill(Bucket& b, Clock::time_point now) const {
    const double ms = std::chrono::duration<double, std::milli>(now - b.at).count();
    b.tokens = std::min(limit_, b.tokens + ms * perMs_);
    b.at = now;
}

bool RateLimiter::take(const std::string& key) {
    const Clock::time_point now = Clock::now();
    const std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxKeys_) {
            // A full bucket is the same as none: forget those first.
            for (auto b = buckets_.begin(); b != buckets_.end();) {
                refill(b->second, now);
                b = b->second.tokens >= limit_ ? buckets_.erase(b) : std::next(b);
            }
            // Still full: so many clients at their limits at once is itself a flood, and memory
            // stays bounded by refusing the newcomers until buckets fill up again.
            if (buckets_.size() >= maxKeys_) return false;
        }
        it = buckets_.emplace(key, Bucket{limit_, now}).first;
    }
    refill(it->second, now);
    if (it->second.tokens < 1) return false;
    it->second.tokens -= 1;
    return true;
}

void RateLimiter::giveBack(const std::string& key) {
    const std::lock_guard lock(mutex_);
    if (auto it = buckets_.find(key); it != buckets_.end())
        it->second.tokens = std::min(limit_, it->second.tokens + 1);
}

std::string addressKey(const std::string& address) {
    unsigned char bytes[16];
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return address;
    std::fill(bytes + 8, bytes + 16, 0);
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

FloodGuard::FloodGuard(const FloodLimits& limits)
    : limits_(limits),
      loginsByAddress_(limits.loginsPerMinute, std::chrono::minutes(1)),
      loginsById_(limits.loginsPerIdPerMinute, std::chrono::minutes(1)),
      accountsByAddress_(limits.accountsPerHour, std::chrono::hours(1)),
      adReports_(limits.adReportsPerMinute, std::chrono::minutes(1)) {}

bool FloodGuard::allowLogin(const std::string& address, const std::string& customId) {
    if (!loginsByAddress_.take(addressKey(address))) return false;
    // The custom id is the credential: its bucket is keyed by a hash of it, never the id.
    return loginsById_.take(sha256Hex(customId));
}

bool FloodGuard::reserveAccount(const std::string& address) {
    return accountsByAddress_.take(addressKey(address));
}

void FloodGuard::returnAccount(const std::string& address) {
    accountsByAddress_.giveBack(addressKey(address));
}

bool FloodGuard::allowAdReport(const std::string& who, bool isPlayer) {
    return adReports_.take(isPlayer ? "player " + who : addressKey(who));
}

}  // namespace kvs
