#pragma once
// Frame-by-frame timing for benchmarks whose goals are about the slow frames: the median, the 99th
// percentile and the worst frame, which a mean hides.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace kv::bench {

struct Percentiles {
    double median = 0, p99 = 0, max = 0;  // milliseconds
    int count = 0;
};

class FrameTimes {
public:
    using Clock = std::chrono::steady_clock;

    explicit FrameTimes(std::size_t expected) { ms_.reserve(expected); }

    static Clock::time_point begin() { return Clock::now(); }
    static double since(Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    void end(Clock::time_point start) { add(since(start)); }
    void add(double ms) { ms_.push_back(ms); }

    std::size_t count() const { return ms_.size(); }
    double mean() const {
        double sum = 0;
        for (double ms : ms_) sum += ms;
        return ms_.empty() ? 0.0 : sum / static_cast<double>(ms_.size());
    }
    double max() const { return ms_.empty() ? 0.0 : *std::max_element(ms_.begin(), ms_.end()); }
    Percentiles percentiles() const {
        if (ms_.empty()) return {};
        std::vector<double> sorted = ms_;
        std::sort(sorted.begin(), sorted.end());
        auto at = [&](double q) {
            return sorted[std::min(sorted.size() - 1,
                                   static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
        };
        return {at(0.5), at(0.99), sorted.back(), static_cast<int>(sorted.size())};
    }

    // Frame by frame, the shortest time any of `runs` took for it: runs of the same frames, where a
    // frame slow in every run is slow by its own work, and one slow in a single run was interrupted.
    static FrameTimes bestOf(const std::vector<const FrameTimes*>& runs) {
        std::size_t n = runs.empty() ? 0 : runs.front()->count();
        for (const FrameTimes* r : runs) n = std::min(n, r->count());
        FrameTimes best(n);
        for (std::size_t i = 0; i < n; ++i) {
            double ms = runs.front()->ms_[i];
            for (const FrameTimes* r : runs) ms = std::min(ms, r->ms_[i]);
            best.add(ms);
        }
        return best;
    }

private:
    std::vector<double> ms_;
};

// How often this thread is stopped by something outside the process: a loop that only reads the
// clock, timed for `ms`, counts the gaps between its reads. On a virtual machine the host takes the
// processor away without the guest seeing an interrupt, and for work of a few microseconds such a
// stop, not the work, decides the slowest percent.
struct MachinePauses {
    double perSecond5us = 0, perSecond10us = 0, perSecond20us = 0;  // stops of at least 5, 10, 20 us
    double lostShare = 0;                                           // of the time spun
};

inline MachinePauses measurePauses(double ms) {
    using namespace std::chrono;
    MachinePauses p;
    const auto start = FrameTimes::Clock::now();
    auto last = start;
    double lost = 0;
    long n5 = 0, n10 = 0, n20 = 0;
    for (;;) {
        const auto now = FrameTimes::Clock::now();
        const double gapUs = duration<double, std::micro>(now - last).count();
        last = now;
        if (gapUs >= 5) {
            ++n5;
            lost += gapUs;
            n10 += gapUs >= 10;
            n20 += gapUs >= 20;
        }
        if (duration<double, std::milli>(now - start).count() >= ms) break;
    }
    const double spunUs = duration<double, std::micro>(last - start).count();
    if (spunUs <= 0) return p;
    p.perSecond5us = static_cast<double>(n5) * 1e6 / spunUs;
    p.perSecond10us = static_cast<double>(n10) * 1e6 / spunUs;
    p.perSecond20us = static_cast<double>(n20) * 1e6 / spunUs;
    p.lostShare = lost / spunUs;
    return p;
}

inline double millisecondsSince(FrameTimes::Clock::time_point start) {
    return FrameTimes::since(start);
}

inline double median(std::vector<double> ms) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace kv::bench
