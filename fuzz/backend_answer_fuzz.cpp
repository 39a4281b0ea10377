// Any bytes as a back-end's answer: the client reads a result or an error from it, keeps no ticket
// of another form, and its log line stays short. The first input byte chooses the call and the
// status (a 200 or an error answer); the rest is the body.
#include "fuzz_support.h"
#include "platform/backend/backend.h"

namespace {

template <class Result>
const Result* check(const std::variant<Result, kv::BackendError>& answer) {
    if (const auto* error = std::get_if<kv::BackendError>(&answer)) {
        // A hostile answer's text reaches the log quoted and cut short.
        if (error->error.empty() || error->report().size() > 1000) __builtin_trap();
        return nullptr;
    }
    return &std::get<Result>(answer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzz::quietLog();
    if (size == 0) return 0;
    const long status = (data[0] & 0x80) ? 400 + (data[0] & 0x1f) : 200;
    const std::string body(kv::fuzz::textOf(data + 1, size - 1));
    switch (data[0] % 3) {
        case 0: {
            const auto answer = kv::readLoginAnswer(status, body);
            if (const kv::LoginAnswer* a = check(answer))
                if (!kv::isSessionTicket(a->sessionTicket)) __builtin_trap();
            break;
        }
        case 1:
            check(kv::readLeaderboardAnswer(status, body));
            break;
        default:
            check(kv::readDisplayNameAnswer(status, body));
            break;
    }
    return 0;
}
