/*
 * Records a run as a list of frame times plus script lines, and converts that record to and from
 * compact bytes. start hooks the tape to an Input; then each frame calls beginFrame, lets the
 * input arrive through the observers, and calls enterFrame, which decides the frame that later
 * notes belong to. encodeRunTape packs both lists and deflates them, decodeRunTape reverses this
 * within the caller's limits, and script turns the result into replayable text. The base64 pair
 * works on any bytes and shares no state with the rest.
 */
#include "platform/input/run_tape.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/input/input_script.h"

namespace kv {
namespace {

constexpr char magic[4] = {'K', 'V', 'T', '1'};
constexpr float fixedFrame = 1.0f / 60.0f;
constexpr double tick = 1e-4;  // 100 µs
// One byte per frame: the fixed frame; an absolute step count that follows; a float's bits that
// follow (a frame time no step count gives exactly); or the step count's change from the frame
// before, -126 to 126.
enum FrameCode : std::uint8_t { codeFixed = 0, codeAbsolute = 1, codeRaw = 2, codeDeltaZero = 129 };

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02,
// and zero still takes one byte.
void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// Consumes bytes from the front of `in`, ten at most. After a false result `in` has moved and `v`
// may be partial, so callers give up.
bool getVarint(std::string_view& in, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty()) return false;
        const auto b = static_cast<std::uint8_t>(in.front());
        in.remove_prefix(1);
        v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// The step count that gives `seconds` exactly, if one does.
std::optional<std::int64_t> steps(float seconds) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e6f) return std::nullopt;
    const auto n = static_cast<std::int64_t>(std::llround(seconds / tick));
    if (static_cast<float>(static_cast<double>(n) * tick) != seconds) return std::nullopt;
    return n;
}

}  // namespace

RunTape& runTape() {
    static RunTape tape;
    return tape;
}

// The fixed frame is tested first because rounding would turn it into 0.0167. Other times land on
// whole steps, 0.01234 becoming 0.0123, so the encoder needs no raw floats for them.
float tapedFrameTime(float seconds) {
    if (seconds == fixedFrame) return seconds;
    if (!(seconds >= static_cast<float>(tick))) return static_cast<float>(tick);  // NaN too
    if (seconds >= 1.0f) return 1.0f;
    return static_cast<float>(static_cast<double>(std::llround(seconds / tick)) * tick);
}

// The tape keeps a pointer to `input`, and the observers capture `this`, so both objects must live
// until stop. Stopping first unhooks the previous input before the pointer is replaced.
void RunTape::start(Input& input) {
    stop();
    frameTimes_.clear();
    events_.clear();
    input_ = &input;
    input.setRunObservers(
        [this](Input::EventKind kind, int fingerId, glm::vec2 px, Key key) {
            const std::string text = scriptLineOf(kind, fingerId, px, key, input_->screenSize());
            if (!text.empty()) line(text);
        },
        [this](const std::string& text) { line("text " + text); });
}

void RunTape::stop() {
    if (input_) input_->setRunObservers(nullptr, nullptr);
    input_ = nullptr;
}

// The time is pushed before the frame's events arrive, which is why line() uses frames() - 1 as
// the current frame.
void RunTape::beginFrame(float frameTime) {
    inFrame_ = false;
    if (active()) frameTimes_.push_back(frameTime);
}

// With three frames begun, a note after enterFrame is written "at 3", the frame still to come;
// before enterFrame it goes through line() as "at 2".
void RunTape::note(const std::string& text) {
    if (!active()) return;
    if (inFrame_) {
        events_ += "at " + std::to_string(frames()) + " " + text + "\n";
        return;
    }
    line(text);
}

void RunTape::click(const std::string& buttonName) {
    if (active() && !clicksHeld_) line("click " + buttonName);
}

void RunTape::line(const std::string& text) {
    // Events before the first frame belong to it, as a script's frame 0 is the scene's first.
    const std::int64_t frame = frameTimes_.empty() ? 0 : frames() - 1;
    events_ += "at " + std::to_string(frame) + " " + text + "\n";
}

std::string RunTape::encode() const {
    return encodeRunTape({frameTimes_, events_});
}

// Lays out the magic, the frame count, the frame codes, the event length and the events, then
// deflates it all. Times of 0.0167, 0.0168, 1/60 and 0.0169 become absolute 167, byte 130, byte 0
// and byte 130: fixed and raw frames leave `previous` alone, and the decoder must do the same.
// Returns an empty string if compression fails.
std::string encodeRunTape(const DecodedRunTape& tape) {
    std::string raw(magic, sizeof magic);
    putVarint(raw, tape.frameTimes.size());
    std::int64_t previous = 0;
    for (float t : tape.frameTimes) {
        if (t == fixedFrame) {
            raw.push_back(static_cast<char>(codeFixed));
            continue;
        }
        const std::optional<std::int64_t> n = steps(t);
        if (!n) {
            raw.push_back(static_cast<char>(codeRaw));
            std::uint32_t bits;
            std::memcpy(&bits, &t, sizeof bits);
            // Written lowest byte first by shifting, so the tape is the same whatever the
            // machine's byte order.
            for (int i = 0; i < 4; ++i) raw.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
            continue;
        }
        const std::int64_t delta = *n - previous;
        if (delta >= -126 && delta <= 126) {
            raw.push_back(static_cast<char>(codeDeltaZero + delta));
        } else {
            raw.push_back(static_cast<char>(codeAbsolute));
            putVarint(raw, static_cast<std::uint64_t>(*n));
        }
        previous = *n;
    }
    putVarint(raw, tape.events.size());
    raw += tape.events;
    // compressBound gives the worst case, so the buffer is large enough; compress2 then overwrites
    // `size` with the length really used.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

std::string DecodedRunTape::script() const {
    std::string out;
    out.reserve(frameTimes.size() * 8 + events.size() + 32);
    char buf[64];
    for (std::size_t i = 0; i < frameTimes.size(); ++i) {
        if (frameTimes[i] == fixedFrame) continue;  // a script's frames last 1/60 s unless it says
        // Nine significant digits are enough for a float to be read back to the same bits.
        std::snprintf(buf, sizeof buf, "at %zu frametime %.9g\n", i, static_cast<double>(frameTimes[i]));
        out += buf;
    }
    out += events;
    out += "frames " + std::to_string(frameTimes.size()) + "\n";
    return out;
}

std::optional<DecodedRunTape> decodeRunTape(std::string_view bytes, std::size_t maxFrames,
                                            std::size_t maxEventBytes, std::string& error) {
    // Inflated to a bound: a few bytes a frame at most, and the events.
    const std::size_t limit = sizeof magic + 10 + maxFrames * 5 + 10 + maxEventBytes;
    std::string raw;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = "cannot unpack";
        return std::nullopt;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        raw.append(chunk, sizeof chunk - z.avail_out);
        // Checked after each chunk, so the unpacked data passes the limit by at most one chunk
        // before it is dropped.
        if (raw.size() > limit) {
            inflateEnd(&z);
            error = "the recording unpacks to more than a run may hold";
            return std::nullopt;
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // The stream must have reached its end and used up the input, so both a truncated tape and one
    // with bytes after it are refused.
    if (rc != Z_STREAM_END || z.avail_in != 0) {
        error = "the recording is not a whole deflated stream";
        return std::nullopt;
    }
    std::string_view in(raw);
    if (in.size() < sizeof magic || in.substr(0, sizeof magic) != std::string_view(magic, sizeof magic)) {
        error = "the recording is not a run's tape";
        return std::nullopt;
    }
    in.remove_prefix(sizeof magic);
    std::uint64_t count = 0;
    // The count must be checked before the reserve below, or a few bytes could ask for an enormous
    // allocation.
    if (!getVarint(in, count) || count > maxFrames) {
        error = "the recording holds more frames than a run may";
        return std::nullopt;
    }
    DecodedRunTape tape;
    tape.frameTimes.reserve(count);
    std::int64_t previous = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (in.empty()) {
            error = "the recording's frames are cut short";
            return std::nullopt;
        }
        const auto code = static_cast<std::uint8_t>(in.front());
        in.remove_prefix(1);
        if (code == codeFixed) {
            tape.frameTimes.push_back(fixedFrame);
        } else if (code == codeRaw) {
            if (in.size() < 4) {
                error = "the recording's frames are cut short";
                return std::nullopt;
            }
            std::uint32_t bits = 0;
            for (int b = 0; b < 4; ++b)
                bits |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[b])) << (8 * b);
            in.remove_prefix(4);
            float t;
            std::memcpy(&t, &bits, sizeof t);
            tape.frameTimes.push_back(t);
        } else {
            std::int64_t n = 0;
            if (code == codeAbsolute) {
                std::uint64_t v = 0;
                // The bound equals the most steps() can give, 1e6 s in 100 µs steps, and keeps the
                // cast to a signed number in range.
                if (!getVarint(in, v) || v > 10'000'000'000ull) {
                    error = "a frame time of the recording is unreadable";
                    return std::nullopt;
                }
                n = static_cast<std::int64_t>(v);
            } else {
                n = previous + (static_cast<std::int64_t>(code) - codeDeltaZero);
            }
            // Only a change can lead here: byte 128 with `previous` at 0 gives -1.
            if (n < 0) {
                error = "a frame time of the recording is below zero";
                return std::nullopt;
            }
            previous = n;
            tape.frameTimes.push_back(static_cast<float>(static_cast<double>(n) * tick));
        }
    }
    std::uint64_t eventBytes = 0;
    // getVarint runs first and shortens `in`, so the size compared is that of the events alone,
    // with nothing allowed after them.
    if (!getVarint(in, eventBytes) || eventBytes != in.size() || eventBytes > maxEventBytes) {
        error = "the recording's events are cut short or too long";
        return std::nullopt;
    }
    tape.events.assign(in);
    return tape;
}

// Three bytes become four letters. A remainder is filled with zero bits and padded: "KVT" gives
// "S1ZU", "KV" gives "S1Y=" and "K" gives "Sw==".
std::string base64Encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to uint8_t stop bytes above 0x7f from being sign-extended over their
        // neighbours' bits.
        const std::uint32_t v = (static_cast<std::uint8_t>(bytes[i]) << 16) |
                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Empty text decodes to an empty string, not nullopt. Padding counts only in the last two places
// of the last group; elsewhere '=' has no value and is refused, as are spaces and line breaks.
// Each '=' drops one output byte, so "Sw==" yields just "K".
std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return std::nullopt;  // a letter after the padding
            v[k] = value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<char>((n >> 16) & 0xff));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    }
    return out;
}

}  // namespace kv
