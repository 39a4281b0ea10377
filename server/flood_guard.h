#pragma once
// Limits on what one client may do, against floods: logins and new accounts per client address
// and logins per custom id, and advertising reports per address (or per player, with a ticket).
// Token buckets in memory, per server process: each refills its limit over its window, so a
// client that keeps to the rate is never refused and a burst of the whole limit is allowed.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kvs {

struct FloodLimits {
    int loginsPerMinute = 120;      // per client address
    int loginsPerIdPerMinute = 10;  // per custom id
    int accountsPerHour = 60;       // new accounts per client address
    int adReportsPerMinute = 300;   // per client address without a ticket, per player with one
};

class RateLimiter {
public:
    RateLimiter(int limit, std::chrono::milliseconds window, std::size_t maxKeys = 65536);
    // Takes one from `key`'s bucket; false (and nothing taken) when it is empty.
    bool take(const std::string& key);
    // Puts back one taken that was not used after all.
    void giveBack(const std::string& key);

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    void refill(Bucket& b, std::chrono::steady_clock::time_point now) const;

    double limit_;
    double perMs_;
    std::size_t maxKeys_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// The key a client address is limited by: an IPv6 address by its /64, which one subscriber
// usually holds whole; anything else as it is.
std::string addressKey(const std::string& address);

class FloodGuard {
public:
    explicit FloodGuard(const FloodLimits& limits = {});
    const FloodLimits& limits() const { return limits_; }

    bool allowLogin(const std::string& address, const std::string& customId);
    // A new account from `address`: take one before creating, give it back if none was made.
    bool reserveAccount(const std::string& address);
    void returnAccount(const std::string& address);
    // `who` is a player id (with a ticket) or a client address (without).
    bool allowAdReport(const std::string& who, bool isPlayer);

private:
    FloodLimits limits_;
    RateLimiter loginsByAddress_, loginsById_, accountsByAddress_, adReports_;
};

}  // namespace kvs
