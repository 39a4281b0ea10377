#pragma once
// The check of posted runs: the game itself replays each run in a child process of its own
// (`korvela --verify-run`, the run on its standard input, the distance on its standard output),
// shut off from everything the server has:
//   - no descriptor but its two pipes and /dev/null; its folder an empty one of its own, removed after;
//   - no network: a network namespace of its own (through a user namespace when the server is not
//     root), and a seccomp filter that refuses every socket, should the namespace be unavailable;
//   - no file of the server: Landlock (where the kernel has it) lets it read only the system's
//     libraries and the game's own folder, and write nothing;
//   - bounded: CPU seconds, address space, open files, file size; and killed past a wall-clock limit.
// Workers, threads of the server, take runs from the store's queue, check them and count the
// verified ones on the board.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kvs {

struct CheckLimits {
    int cpuSeconds = 60;
    int wallSeconds = 90;
    std::uint64_t addressSpaceBytes = 2ull << 30;
    int openFiles = 64;
    std::uint64_t fileBytes = 1u << 20;
};

struct CheckOutcome {
    bool ran = false;                      // false: the checker could not be started or died
    std::optional<std::int64_t> distance;  // what the replay reached
    std::string error;                     // the game's refusal code (invalid_recording, other_version, ...)
    std::string message;
    std::string isolation;  // which of the fences above were in place
};

// Runs the game's check of `run` (the post's JSON) with `verifier`.
CheckOutcome checkRun(const std::filesystem::path& verifier, const std::string& run,
                      const CheckLimits& limits);

// The version of the game `verifier` is (`korvela --version`), or empty.
std::string verifierVersion(const std::filesystem::path& verifier);

}  // namespace kvs
