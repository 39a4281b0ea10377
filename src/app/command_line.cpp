/*
 * Turns the argument list into an Options value or a single error message, and works out the
 * folders a session uses. parseCommandLine walks the arguments once, splits off an inline value,
 * and lets the matching branch fetch and check its value before storing it. The first problem ends
 * the parse, so callers must look at the error before they use the options. Apart from parsing,
 * gameFolders maps the data folder option, or the environment when that is empty, to four paths.
 */
#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "platform/clock/clock.h"
#include "platform/core/printable.h"

namespace kv {
namespace {

// Accepts the text only if the number fills it to the end, so "12x", " 12" and "+12" fail, as does
// a value too large for T. On failure out keeps what it held, so callers must test the result
// before they read it.
template <class T>
bool parseNumber(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

// Written by hand and not derived from the parser, so a new option or a changed limit has to be
// entered here as well as in parseCommandLine.
std::string usageText() {
    return "usage: korvela [options]\n"
           "  --headless          no window and no audio; frames of a fixed 1/60 s\n"
           "  --frames N          stop after N frames\n"
           "  --data-dir DIR      where the settings store and the log file live\n"
           "                      (default: $XDG_DATA_HOME/korvela or ~/.local/share/korvela)\n"
           "  --seed N            seed every random source (default: 0 headless, the clock otherwise)\n"
           "  --scene N           start at build index N (0 menu, 1 run) instead of 0\n"
           "  --script FILE       play an input script (see README)\n"
           "  --dump-state FILE   at exit, write the game's state as JSON (- for standard output)\n"
           "  --dump-objects      the state dump also lists every object with its components' fields\n"
           "  --screenshot FILE   at exit, write the last drawn frame as PNG (window only)\n"
           "  --record FILE       write this session's inputs and frame times as an input script\n"
           "  --window WxH        open the window W by H pixels (default 1280x720), e.g. 720x1280 tall\n"
           "  --assets DIR        read the game's data assets from DIR instead of the installed ones\n"
           "  --clock TIME        start the game's clock at TIME (ISO 8601, e.g. 2026-12-24T08:00:00Z);\n"
           "                      headless it then moves with the frames, in a window in real time\n"
           "  --simulate-wheel N  pick the reward wheel's prize N times, print how often each kind won, "
           "exit\n"
           "  --check-scenes      check every scene and prefab file, print each problem, exit (1 if any)\n"
           "  --describe-components  print every component's fields (type, default, range) as JSON, exit\n"
           "  --server URL        the game back-end (default: the stored \"serverUrl\", else\n"
           "                      http://127.0.0.1:8787)\n"
           "  --device-id ID      play as this device (several players on one machine, tests)\n"
           "  --ads-game-id ID    the advertising service's 7-digit game identifier (default: the\n"
           "                      stored \"adsGameId\", else the game's own)\n"
           "  --fullscreen        play full screen, and from now on (the setting is remembered)\n"
           "  --windowed          play in a window, and from now on\n"
           "  --version           print the version and exit\n"
           "  --help              show this text\n"
           "Every option with a value also takes it as --option=value.\n";
}

namespace {

// $VARIABLE/korvela when the variable holds an absolute path (the XDG rule: a relative one is
// ignored), else ~/FALLBACK/korvela; without a home, a folder in the working directory.
std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
    // With XDG_DATA_HOME=/srv/d the result is /srv/d/korvela; with the relative "d", or an empty
    // value, control falls through to HOME.
    if (const char* xdg = std::getenv(variable); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "korvela";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / fallback / "korvela";
    return std::filesystem::current_path() / "korvela-data";
}

}  // namespace

std::filesystem::path defaultDataDir() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

GameFolders gameFolders(const std::filesystem::path& dataDirOption) {
    // One folder serves all four uses. The values fill GameFolders by position, so their order
    // must match its fields: data, cache, state, screenshots.
    if (!dataDirOption.empty()) return {dataDirOption, dataDirOption, dataDirOption, dataDirOption};
    const std::filesystem::path data = defaultDataDir();
    return {data, xdgFolder("XDG_CACHE_HOME", ".cache"), xdgFolder("XDG_STATE_HOME", ".local/state"),
            data / "screenshots"};
}

// Options are applied from left to right and a repeated one overwrites the earlier value, so
// --fullscreen followed by --windowed leaves fullscreen false.
ParseResult parseCommandLine(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    // Returns a copy of the result with the message filled in, so a branch can report and leave in
    // one statement; options read before the error are still in it.
    auto fail = [&](std::string message) {
        r.error = std::move(message);
        return r;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        // "--opt=value" is "--opt value": the value is whatever follows the first '=', empty too.
        std::string a = args[i];
        std::optional<std::string> inlineValue;
        // Only the first '=' splits: "--data-dir=/tmp/a=b" gives the value "/tmp/a=b". A
        // single-dash argument is not split, so "-h=1" ends as an unknown option.
        if (const std::size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            // The value is copied out first, because the resize cuts it off the name.
            inlineValue = a.substr(eq + 1);
            a.resize(eq);
        }
        bool valueTaken = false;
        // Gives the inline value if there is one, else the next argument, and moves i past it so
        // the loop does not read it as an option. It takes that argument even if it begins with
        // dashes, and returns false only when none is left.
        auto value = [&](std::string& out) {
            valueTaken = true;
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--verify-run") {
            o.verifyRun = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--fullscreen") {
            o.fullscreen = true;
        } else if (a == "--windowed") {
            o.fullscreen = false;
        } else if (a == "--frames") {
            std::int64_t n;
            if (!value(v)) return fail("--frames needs a number of frames");
            // n has no initial value; the failed parse short-circuits the test, so n is read only
            // after it was written. Zero frames is accepted.
            if (!parseNumber(v, n) || n < 0)
                return fail("--frames: '" + printable(v) + "' is not a frame count");
            o.frames = n;
        } else if (a == "--data-dir") {
            // "--data-dir=" yields an empty value. It is refused because an empty dataDir means
            // the default folder to gameFolders.
            if (!value(v) || v.empty()) return fail("--data-dir needs a folder");
            o.dataDir = v;
        } else if (a == "--seed") {
            std::uint64_t n;
            if (!value(v)) return fail("--seed needs a number");
            // The unsigned type makes the parse itself refuse a minus sign, so no test for
            // negative numbers is needed.
            if (!parseNumber(v, n))
                return fail("--seed: '" + printable(v) +
                            "' is not a whole number from 0 to 18446744073709551615");
            o.seed = n;
        } else if (a == "--scene") {
            int n;
            if (!value(v)) return fail("--scene needs a build index");
            if (!parseNumber(v, n) || n < 0)
                return fail("--scene: '" + printable(v) + "' is not a build index");
            o.scene = n;
            // The default scene is 0 too, so this flag is what tells runGame that --scene 0 was
            // asked for and a script's scene must not replace it.
            o.sceneSet = true;
        } else if (a == "--script") {
            if (!value(v) || v.empty()) return fail("--script needs a file");
            o.script = v;
        } else if (a == "--screenshot") {
            if (!value(v) || v.empty()) return fail("--screenshot needs a file");
            o.screenshot = v;
        } else if (a == "--record") {
            if (!value(v) || v.empty()) return fail("--record needs a file");
            o.record = v;
        } else if (a == "--window") {
            if (!value(v)) return fail("--window needs a size such as 1280x720");
            // "720x1280" splits at index 3 into 720 and 1280. In "720x" the height is empty and in
            // "1x2x3" it is "2x3", and both fail to parse. The limits 64 and 16384 are themselves
            // allowed.
            const std::size_t x = v.find('x');
            int w = 0, h = 0;
            if (x == std::string::npos || !parseNumber(v.substr(0, x), w) ||
                !parseNumber(v.substr(x + 1), h) || w < 64 || h < 64 || w > 16384 || h > 16384)
                return fail("--window: '" + v + "' is not a size from 64x64 to 16384x16384");
            o.windowSize = glm::ivec2(w, h);
        } else if (a == "--assets") {
            if (!value(v) || v.empty()) return fail("--assets needs a folder");
            o.assets = v;
        } else if (a == "--clock") {
            if (!value(v)) return fail("--clock needs a time, e.g. 2026-12-24T08:00:00Z");
            // Only the check is made here and the text is kept. runGame parses it again and
            // dereferences the result without a test, so a bad time must stop here.
            if (!parseUtc(v))
                return fail("--clock: '" + printable(v) + "' is not a time like 2026-12-24T08:00:00Z");
            o.clock = v;
        } else if (a == "--simulate-wheel") {
            int n;
            if (!value(v)) return fail("--simulate-wheel needs a number of spins");
            if (!parseNumber(v, n) || n < 0)
                return fail("--simulate-wheel: '" + printable(v) + "' is not a number of spins (0 or more)");
            // Even 0 sets the optional, and runGame tests whether it is set, so zero spins still
            // selects the simulation.
            o.simulateWheel = n;
        } else if (a == "--check-scenes") {
            o.checkScenes = true;
        } else if (a == "--dump-objects") {
            o.dumpObjects = true;
        } else if (a == "--describe-components") {
            o.describeComponents = true;
        } else if (a == "--dump-state") {
            if (!value(v) || v.empty()) return fail("--dump-state needs a file or -");
            o.dumpState = v;
        } else if (a == "--server") {
            if (!value(v) || !(v.starts_with("http://") || v.starts_with("https://")) || v.size() < 10)
                return fail("--server needs a web address such as http://127.0.0.1:8787");
            o.server = v;
        } else if (a == "--device-id") {
            // The length counts bytes, not characters. The cast matters where char is signed:
            // bytes of UTF-8 text from 0x80 up would be negative and count as control characters.
            if (!value(v) || v.empty() || v.size() > 128 || std::any_of(v.begin(), v.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                }))
                return fail("--device-id needs an id of 1 to 128 bytes without control characters");
            o.deviceId = v;
        } else if (a == "--ads-game-id") {
            if (!value(v) || v.size() != 7 ||
                !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return fail("--ads-game-id needs a 7-digit number such as 4471903");
            // Kept as text, so leading zeros survive.
            o.adsGameId = v;
        } else {
            // A bare word ends here too, as there are no positional arguments.
            return fail("unknown option '" + printable(a) + "'");
        }
        // Catches "--headless=1": the branch ran without calling value, so the inline text was
        // never used. The check has to follow the branches, since they alone know whether an
        // option takes a value.
        if (inlineValue && !valueTaken) return fail(a + " takes no value");
    }
    return r;
}

}  // namespace kv
