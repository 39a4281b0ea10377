#pragma once
// A scrape of a korvela-server's /metrics, read by the Prometheus client library's own parser
// (Debian's python3-prometheus-client), so the test reads what a real scraper reads.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/run_game.h"

namespace kv::test {

// Runs one of the test's Python helpers from this folder with Debian's interpreter (whose
// packages the helpers use) and returns what it printed; `ok` tells whether it exited 0.
inline std::string runPythonHelper(const std::string& script, const std::vector<std::string>& args,
                                   bool& ok) {
    std::string command =
        "/usr/bin/python3 '" + std::string(KORVELA_SOURCE_DIR) + "/tests/server/" + script + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>&1";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        ok = false;
        return "cannot run " + command;
    }
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ok = pclose(p) == 0;
    return out;
}

struct Scrape {
    int status = 0;
    std::string contentType;
    std::string text;
    nlohmann::json parsed;  // {"types": {family: type}, "samples": [{name, labels, value}]}
    std::string parseError;

    // The value of the sample with exactly these labels; NaN when there is none.
    double value(const std::string& name, const std::map<std::string, std::string>& labels = {}) const {
        for (const auto& s : parsed.value("samples", nlohmann::json::array()))
            if (s["name"] == name && s["labels"].get<std::map<std::string, std::string>>() == labels)
                return s["value"].get<double>();
        return std::nan("");
    }
    // A request count: 0 when the sample is absent, as a counter that never moved.
    double requests(const std::string& method, const std::string& route, int status) const {
        const double v = value("korvela_http_requests_total",
                               {{"method", method}, {"route", route}, {"status", std::to_string(status)}});
        return std::isnan(v) ? 0 : v;
    }
};

inline Scrape scrapeMetrics(int port, const httplib::Headers& headers = {}) {
    Scrape s;
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(10);
    const auto r = http.Get("/metrics", headers);
    if (!r) return s;
    s.status = r->status;
    s.contentType = r->get_header_value("Content-Type");
    s.text = r->body;
    if (s.status != 200) return s;
    const std::filesystem::path file = writeFile("metrics.txt", s.text);
    bool ok = false;
    const std::string out = runPythonHelper("prometheus_samples.py", {file.string()}, ok);
    if (ok) s.parsed = nlohmann::json::parse(out, nullptr, false);
    if (!ok || s.parsed.is_discarded()) s.parseError = out;
    return s;
}

}  // namespace kv::test
