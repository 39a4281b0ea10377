#pragma once
// The recording of one run, kept in memory from the moment its scene starts to load: every
// frame's duration and the input events as input-script lines, frames counted from the scene's
// first frame. Small enough to post with the run: a frame time takes a byte (its change in
// 100 µs steps, or a mark for the fixed 1/60 s), the events are text, and the whole is deflated.
// A ten-minute run at 60 frames a second is a few kilobytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input/input.h"

namespace kv {

class RunTape {
public:
    // Starts a new tape (dropping any unfinished one) that follows `input`.
    void start(Input& input);
    // Stops following the input; what was taped stays until the next start.
    void stop();
    bool active() const { return input_ != nullptr; }
    // Every frame, before its input is applied.
    void beginFrame(float frameTime);
    void click(const std::string& buttonName);
    // While held, clicks are not taped: the keys that navigate the screens make them, and the
    // keys are taped already (a replay's keys press the same buttons).
    void holdClicks(bool held) { clicksHeld_ = held; }
    // The frame's input is in: what happens from here on (the engine's frame) is taped for the
    // next frame's start, where a replay applies it with the same effect.
    void enterFrame() { inFrame_ = true; }
    // A line of what the game did that input does not give (an advertisement's start or end).
    void note(const std::string& text);
    std::int64_t frames() const { return static_cast<std::int64_t>(frameTimes_.size()); }
    // The tape as posted: the deflated bytes (see decodeRunTape).
    std::string encode() const;

private:
    void line(const std::string& text);
    Input* input_ = nullptr;
    bool inFrame_ = false;
    bool clicksHeld_ = false;
    std::vector<float> frameTimes_;
    std::string events_;  // script lines, each ending in '\n'
};

// The process's tape of the run being driven.
RunTape& runTape();

// A frame's real duration as a tape keeps it exactly: the fixed 1/60 s, or whole 100 µs steps from
// 100 µs to 1 s (what an input script's frame may last). The window rounds its measured frame times
// so, making its runs replayable to the bit; a stall past a second counts as one (a frame's game
// time stops at a tenth of that anyway).
float tapedFrameTime(float seconds);

struct DecodedRunTape {
    std::vector<float> frameTimes;
    std::string events;
    // The tape as an input script that replays the run from its scene's first frame.
    std::string script() const;
};

// The bytes RunTape::encode gives for these frames and events.
std::string encodeRunTape(const DecodedRunTape& tape);

// Reads a tape back; nullopt (with `error`) for bytes that are not one, or one of more than
// `maxFrames` frames or `maxEventBytes` of events (a bound on what a small post may unpack to).
std::optional<DecodedRunTape> decodeRunTape(std::string_view bytes, std::size_t maxFrames,
                                            std::size_t maxEventBytes, std::string& error);

// Base64 (RFC 4648, with padding) for carrying a tape in JSON.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace kv
