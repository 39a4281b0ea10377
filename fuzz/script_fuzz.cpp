// Any text as an input script: the parser takes it or names the bad line; a script it takes plays
// its first frames (touches, keys, clock jumps) without undefined behaviour.
#include "fuzz_support.h"
#include "platform/clock/clock.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzz::quietLog();
    kv::ScriptParseResult parsed = kv::parseInputScript(kv::fuzz::textOf(data, size));
    if (parsed.errorLine != 0) {
        if (parsed.error.empty()) __builtin_trap();  // a refused script always says why
        return 0;
    }
    // The clock starts where the script says, or at a fixed time; jumps run from there.
    const kv::UtcTime start = parsed.clock ? *kv::parseUtc(*parsed.clock) : kv::UtcTime{};
    kv::installGameClock(kv::GameClock::frameDriven(start));
    kv::Input input;
    input.setScreenSize(parsed.screen.value_or(glm::vec2(1280, 720)));
    const auto click = [](const std::string&) { return true; };
    for (std::int64_t frame = 0; frame < 16; ++frame) {
        input.beginFrame(static_cast<double>(frame) / 60.0);
        parsed.script.frameTime(frame);
        parsed.script.apply(frame, input, click);
        kv::gameClock().advanceFrame(1.0 / 60.0);
        kv::formatUtc(kv::gameClock().utcNow());
    }
    return 0;
}
