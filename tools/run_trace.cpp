// Every frame of a headless run, one line each: the vehicle's position, rotation and velocity as exact
// hexadecimal floats, and whether it is alive. Two builds that trace the same lines for the same
// arguments play the run the same frame for frame (compare the outputs with cmp, or their md5sum).
//
//   korvela-run-trace MODE SEED FRAMES
//     autopilot  the perfect autopilot of the benchmarks (a long run on the track)
//     stray      the autopilot with a third of its inputs dropped and a stray swipe now and then,
//                so the run lands, meets obstacles and crashes
//     idle       no input at all (the vehicle drives into the first obstacle)
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "support/autopilot.h"

namespace {

template <class T>
bool parse(const char* text, T& out) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end;
}

// The autopilot's input, thinned out and mixed with swipes of its own drawn from `random`.
class StrayPilot {
public:
    explicit StrayPilot(unsigned seed) : random_(seed * 7919u + 1) {}
    void frame(kv::bench::AutopilotRun& run) {
        kv::bench::AutopilotRun::betweenFrames();
        kv::Input& input = kv::Input::current();
        input.beginFrame(run.engine.time().unscaledTime);
        const glm::vec2 screen = input.screenSize();
        const glm::vec2 centre = screen * 0.5f;
        if (step_ == 1) {
            input.touchMove(finger, centre + dir_ * (screen.x * 0.05f));
            step_ = 2;
        } else if (step_ == 2) {
            input.touchUp(finger);
            step_ = 0;
        } else if (random_() % 90 == 0) {
            static constexpr glm::vec2 dirs[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
            dir_ = dirs[random_() % 4];
            input.touchDown(finger, centre);
            step_ = 1;
        } else if (random_() % 3 != 0) {
            run.steer(input);
        }
        run.engine.frame(frameTime);
    }

    static constexpr float frameTime = 1.0f / 60;

private:
    static constexpr int finger = 3;  // not the autopilot's
    std::mt19937 random_;
    int step_ = 0;
    glm::vec2 dir_{0.0f};
};

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = 0;
    long frames = 0;
    const std::string mode = argc == 4 ? argv[1] : "";
    if ((mode != "autopilot" && mode != "stray" && mode != "idle") || !parse(argv[2], seed) ||
        !parse(argv[3], frames)) {
        std::fprintf(stderr, "usage: korvela-run-trace autopilot|stray|idle SEED FRAMES\n");
        return 2;
    }
    kv::bench::AutopilotRun run(seed);
    StrayPilot stray(seed);
    for (long f = 0; f < frames; ++f) {
        if (mode == "autopilot")
            run.frame(StrayPilot::frameTime);
        else if (mode == "idle")
            run.idleFrame(StrayPilot::frameTime);
        else
            stray.frame(run);
        const kv::GameObject& o = run.player->gameObject();
        const glm::vec3 p = o.position();
        const glm::quat q = o.rotation();
        const glm::vec3 v = run.player->rb ? run.player->rb->velocity() : glm::vec3(0.0f);
        std::printf("%ld %a %a %a %a %a %a %a %a %a %a %d\n", f, p.x, p.y, p.z, q.w, q.x, q.y, q.z, v.x, v.y,
                    v.z, int(run.player->alive));
    }
    return 0;
}
