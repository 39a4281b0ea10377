#pragma once
// Runs the registered benchmarks with the usual console report, then hands their times (real time
// per iteration, in each benchmark's own unit, by name) to `summary`, which prints the ratios the
// goals are stated in.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kv::bench {

using Times = std::map<std::string, double>;

inline int runWithSummary(int argc, char** argv, const std::function<void(const Times&)>& summary) {
    class Reporter : public benchmark::ConsoleReporter {
    public:
        explicit Reporter(const std::function<void(const Times&)>& s) : summary_(s) {}
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        void Finalize() override {
            ConsoleReporter::Finalize();
            summary_(times_);
        }

    private:
        const std::function<void(const Times&)>& summary_;
        Times times_;
    };
    benchmark::Initialize(&argc, argv);
    Reporter reporter(summary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

inline double timeOf(const Times& t, const std::string& name) {
    auto it = t.find(name);
    return it == t.end() ? 0.0 : it->second;
}

}  // namespace kv::bench
