// The music fade and the click: the fade's shape in game time and its edges (a frame longer than the
// fade, a fade of 0 or less, a slowed scene), finding the source, the missing-source error, and a
// click that restarts while it still plays.
#include <gtest/gtest.h>

#include <cmath>

#include "menus/audio.h"
#include "platform/core/log.h"
#include "support/audio_fixture.h"

namespace kv {
namespace {

// A quiet sine of the given length, with a peak of 0.25. The tests depend on how long it lasts,
// not on how it sounds.
AudioClipRef tone(double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * AudioClip::sampleRate);
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) s[i] = 0.25f * static_cast<float>(std::sin(0.05 * i));
    return AudioClip::create("tone", 1, std::move(s));
}

using test::AudioFixture;

// Each test builds its scene, runs a number of frames and reads the volume. A plain frame lasts
// 1/60 s, so 60 frames make one second of game time.
class VolumeControllerTest : public AudioFixture {
protected:
    // A "Music" object as the menu scene has it: a looping source that plays by itself, at the
    // volume it was authored with, and the fade next to it.
    void music(float fadeDuration, float authoredVolume = 0.8f) {
        load([&](Scene& s) {
            GameObject& o = s.createObject("Music");
            source = &o.addComponent<AudioSource>();
            source->clip = tone(30);
            source->setLoop(true);
            source->setVolume(authoredVolume);
            fade = &o.addComponent<VolumeController>();
            fade->fadeDuration = fadeDuration;
        });
    }
    // Both pointers are set while the scene is built and refer to components that the scene's
    // objects hold, so they must not be used once the component is destroyed.
    AudioSource* source = nullptr;
    VolumeController* fade = nullptr;
};

TEST_F(VolumeControllerTest, DefaultsFadeInLinearlyOverTwoSeconds) {
    music(2);
    // A second controller, attached to nothing, shows the default values untouched by the scene.
    VolumeController defaults;
    EXPECT_EQ(defaults.fadeDuration, 2.0f);
    EXPECT_EQ(defaults.targetVolume, 1.0f);
    EXPECT_EQ(defaults.currentVolume, 0.0f);
    EXPECT_EQ(defaults.timer, 0.0f);

    ASSERT_TRUE(source->isPlaying());
    float last = 0;
    // 150 frames are 2.5 s, so the last 30 run after the fade has ended and must stay at full
    // volume.
    for (int f = 1; f <= 150; ++f) {
        frame();
        // The expected volume is the elapsed time, capped at 2 s, divided by the duration: 0.25 at
        // frame 30, 0.5 at frame 60 and 1 from frame 120 on.
        const float t = std::min(f / 60.0f, 2.0f);
        ASSERT_NEAR(source->volume(), t / 2, 1e-4f) << "frame " << f;
        ASSERT_EQ(fade->currentVolume, source->volume()) << "frame " << f;
        ASSERT_GE(source->volume(), last) << "frame " << f;
        last = source->volume();
        if (f == 60) {
            EXPECT_NEAR(source->volume(), 0.5f, 1e-4f) << "not half-way after 1 s";
        }
    }
    // Compared exactly, because the end of the fade must land on the target itself and not on a
    // rounded sum just beside it.
    EXPECT_EQ(source->volume(), 1.0f);
    EXPECT_EQ(fade->currentVolume, fade->targetVolume);
}

TEST_F(VolumeControllerTest, TheFadeStartsFromSilenceWhateverTheSourceWasSetTo) {
    // Authored at full volume, so a fade that began from the source's own setting would be far off
    // the expected 1/120 after one frame.
    music(2, 1.0f);
    frame();
    EXPECT_NEAR(source->volume(), (1.0f / 60) / 2, 1e-5f) << "the first frame did not start from 0";
}

TEST_F(VolumeControllerTest, OnceTheFadeIsOverItLeavesTheVolumeAlone) {
    music(0.5f);
    // 40 frames are about 0.67 s, past the end of the 0.5 s fade.
    frames(40);
    ASSERT_EQ(source->volume(), 1.0f);
    const float timer = fade->timer;
    source->setVolume(0.3f);  // e.g. a settings slider
    frames(30);
    EXPECT_EQ(source->volume(), 0.3f) << "the finished fade overrode a later change";
    EXPECT_EQ(fade->timer, timer) << "the timer still runs";
}

TEST_F(VolumeControllerTest, EdgesOfTheFadeDuration) {
    struct Case {
        float fadeDuration, frameTime;
        int frames;
        float volume;
        const char* what;
    };
    // Volume is elapsed time over duration: three frames of 0.03 s give 0.09 / 0.1 = 0.9, and a
    // fourth would give 1.2 but is held at 1. A duration of 0 or less starts no fade at all, so
    // the volume stays at 0 instead of jumping to the target.
    for (Case c :
         {Case{0.05f, 0.08f, 1, 1.0f, "a frame longer than the fade"},
          Case{0.05f, 0.05f, 1, 1.0f, "a frame as long as the fade"},
          Case{0, 1.0f / 60, 120, 0.0f, "a fade of 0"}, Case{-1, 1.0f / 60, 120, 0.0f, "a negative fade"},
          Case{0.1f, 0.03f, 3, 0.9f, "just short of the end"},
          Case{0.1f, 0.03f, 4, 1.0f, "past the end, clamped"}}) {
        // Every case gets a new engine, so no time or volume carries over from the row before.
        Engine local;
        AudioSource* s = nullptr;
        VolumeController* v = nullptr;
        local.registerScene(0, "T", [&](Scene& scene) {
            GameObject& o = scene.createObject("Music");
            s = &o.addComponent<AudioSource>();
            s->clip = tone(1);
            s->setLoop(true);
            v = &o.addComponent<VolumeController>();
            v->fadeDuration = c.fadeDuration;
        });
        local.loadScene(0);
        for (int i = 0; i < c.frames; ++i) local.frame(c.frameTime);
        EXPECT_NEAR(s->volume(), c.volume, 1e-5f) << c.what;
        EXPECT_LE(v->currentVolume, v->targetVolume) << c.what;
        // The clip lasts 1 s and the longest cases run for 2 s, so this also relies on the loop
        // set above.
        EXPECT_TRUE(s->isPlaying()) << c.what;
        // Comes after the checks, since s and v point into this scene.
        local.unloadScene();
    }
}

TEST_F(VolumeControllerTest, ASlowedSceneFadesMoreSlowly) {
    music(2);
    engine.setTimeScale(0.5f);
    frames(60);  // 1 s of real time, 0.5 s of game time
    EXPECT_NEAR(source->volume(), 0.25f, 1e-4f);
    engine.setTimeScale(0);
    frames(60);
    EXPECT_NEAR(source->volume(), 0.25f, 1e-4f) << "a paused scene went on fading";
    engine.setTimeScale(1);
    // Adds 1.5 s to the 0.5 s already counted, which completes the 2 s fade. The paused second
    // added nothing.
    frames(90);
    EXPECT_NEAR(source->volume(), 1.0f, 1e-4f);
}

TEST_F(VolumeControllerTest, AnAssignedSourceOnAnotherObjectIsTheOneFaded) {
    AudioSource* music = nullptr;
    AudioSource* own = nullptr;
    load([&](Scene& s) {
        GameObject& player = s.createObject("Music Player");
        music = &player.addComponent<AudioSource>();
        music->clip = tone(5);
        GameObject& fader = s.createObject("Fader");
        own = &fader.addComponent<AudioSource>();
        own->clip = tone(5);
        own->setVolume(0.7f);
        // Assigned while the scene is built, before the controller first looks for a source. Its
        // own object has one too, so a search there would pick the wrong one.
        fader.addComponent<VolumeController>().audioSource = music;
    });
    frames(60);
    // One second into the default fade of 2 s.
    EXPECT_NEAR(music->volume(), 0.5f, 1e-4f);
    EXPECT_EQ(own->volume(), 0.7f) << "the source on the controller's own object was used instead";
}

TEST_F(VolumeControllerTest, WithoutAnySourceItSaysWhatToDoAndDisablesItself) {
    // Has to exist before load, because the error is logged when the controller starts.
    LogCapture log;
    VolumeController* fader = nullptr;
    load([&](Scene& s) { fader = &s.createObject("Music").addComponent<VolumeController>(); });
    frames(10);
    ASSERT_EQ(log.count("no audio source was found"), 1) << "logged at start only, once";
    const LogEntry& line = log.entries().front();
    EXPECT_EQ(line.level, LogLevel::Error);
    EXPECT_NE(line.text.find("Attach an AudioSource to this object"), std::string::npos) << line.text;
    EXPECT_NE(line.text.find("assign one"), std::string::npos) << line.text;
    EXPECT_FALSE(fader->enabled());
    EXPECT_EQ(fader->timer, 0.0f) << "a disabled controller went on fading";
}

TEST_F(VolumeControllerTest, TheSourceGoingAwayMidFadeIsNoFault) {
    music(2);
    frames(30);
    // Removes just the source component; its object and the controller stay and keep receiving
    // frames.
    engine.scene().destroy(*source);
    frames(90);
    // 30 and 90 frames make up the full 2 s, so the controller's own value goes on to the target
    // with no source left to apply it to.
    EXPECT_NEAR(fade->currentVolume, 1.0f, 1e-4f);
    EXPECT_TRUE(fade->enabled());
}

class AudioManagerTest : public AudioFixture {
protected:
    // The base SetUp runs first, since load builds on what it prepares.
    void SetUp() override {
        AudioFixture::SetUp();
        load([&](Scene& s) {
            GameObject& o = s.createObject("AudioManager");
            click = &o.addComponent<AudioSource>();
            click->clip = tone(0.5);
            // Keeps the source silent on load, so any playing seen in these tests comes from
            // PlayClick.
            click->playOnAwake = false;
            manager = &o.addComponent<AudioManager>();
            manager->source = click;
        });
    }
    AudioSource* click = nullptr;
    AudioManager* manager = nullptr;
};

TEST_F(AudioManagerTest, PlayClickPlaysFromTheStart) {
    frames(3);
    EXPECT_FALSE(click->isPlaying());
    manager->PlayClick();
    EXPECT_TRUE(click->isPlaying());
    // The position stays at 0 until a frame passes; the six frames below then move it by 0.1 s.
    EXPECT_EQ(click->time(), 0.0f);
    frames(6);
    EXPECT_NEAR(click->time(), 0.1f, 1e-4f);
}

TEST_F(AudioManagerTest, PlayClickWhileItStillPlaysRestartsIt) {
    manager->PlayClick();
    frames(12);  // 0.2 s into a 0.5 s click
    ASSERT_TRUE(click->isPlaying());
    manager->PlayClick();
    EXPECT_EQ(click->time(), 0.0f);
    // Without the restart, the first click would have reached its end at 0.5 s, 18 frames into
    // these 24.
    frames(24);  // 0.4 s after the restart: still playing, where the first would have ended
    EXPECT_TRUE(click->isPlaying()) << "the restart kept the first click's end";
    EXPECT_NEAR(click->time(), 0.4f, 1e-4f);
    EXPECT_EQ(audio().playingCount(), 1u) << "the clicks overlapped instead of restarting";
    // Brings the restarted click to 30 frames, which is its full 0.5 s, so it has to end here.
    frames(6);
    EXPECT_FALSE(click->isPlaying());
}

TEST_F(AudioManagerTest, WithoutASourceAClickOnlyWarns) {
    // Taken away after loading, so the click itself has to cope with a null source: it warns and
    // starts nothing.
    manager->source = nullptr;
    LogCapture log;
    manager->PlayClick();
    EXPECT_TRUE(log.contains("no click source"));
    EXPECT_EQ(audio().playingCount(), 0u);
}

}  // namespace
}  // namespace kv
