#pragma once
// The player's vehicle in the run: its run state, the touch and keyboard input, the track contact
// and down force, the boost, pickups, hazards, death and revival. The lane runner of the level kit
// moves it; this component steers the runner.
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "platform/core/scene_object.h"
#include "platform/physics/physics.h"
#include "platform/store/setting.h"

namespace kv {

class AdsManager;
class Animator;
class BoostUI;
class CanvasController;
class Cash;
class LaneRunner;
class LevelSpeed;
class ParticleSystem;
class Tutorial;
class WheelController;

// The vehicle's animation state machine parameters.
struct VariableNames {
    static inline const std::string horizontalParameter = "LeftRight";
    static inline const std::string verticalParameter = "UpDown";
};

inline constexpr IntSetting inGameInterstitialShown{"InGameInterstatial", 0};
// What the run counts for the achievements: boosts fired by a double tap (each spends charge), and
// the longest one life has lasted, in whole seconds of game time from the start or a revive to the
// next crash (time under the tutorial left out).
inline constexpr IntSetting boostsFired{"dash", 0};
inline constexpr IntSetting longestLifeSeconds{"duration", 0};

class MainPlayer : public ComponentOf<MainPlayer> {
public:
    static constexpr float MIN_SWIPE_DISTANCE = 0.01f;  // screen widths
    static constexpr float resetTimeThresholdMilliseconds = 0.2f;
    static constexpr float blendTransitionTime = 0.2f;

    bool allowed = false;
    float boost = 0.5f;  // scene value: strength of every boost
    float boostDuration = 5;
    Ref<RigidBody> rb;
    bool gravityActive = false;
    Ref<LaneRunner> runner;
    bool canBoost = true;
    bool alive = false;
    // The end screen is up: the run's distance is posted and it cannot come back (an advertisement
    // that ends after that revives nothing).
    bool runOver = false;
    float speed = 0;
    float startSpeed = 0;
    Ref<Animator> anim;
    glm::vec2 touchStartPos{0.0f};
    Ref<GameObject> playerBody;
    Ref<CanvasController> canvasController;
    Ref<LevelSpeed> levelSpeed;
    Ref<BoostUI> boostUI;
    RoutineHandle transitionRoutine;
    LayerMask groundLayer = 0;
    float raycastDistance = 1.5f;
    Ref<WheelController> wheelController;
    Ref<ParticleSystem> wrapParticles;
    Ref<ParticleSystem> gemHitParticles;
    Ref<ParticleSystem> deathParticles;
    Ref<GameObject> UIGem;
    Ref<Cash> cash;
    float hoverStrength = 1;
    Ref<AdsManager> adsManager;
    float value = 0;  // boost refill accumulator
    // The scene's tutorial overlay (found at creation): while it is up the track ahead holds no hazard.
    Ref<Tutorial> tutorial;

    int deaths = 0;         // how many times Die ran (read by the state dump)
    float lifeSeconds = 0;  // game time alive since the start or the last revive, the tutorial's left out
    int runGems = 0;        // gems picked up in this run (the end panel shows them)

    // --- speed interface
    void ApplyUpgrades(float maxSpeed, float laneShiftSpeed, float dashAmount, float hoverStrength);
    // The garage's spawner placed the driven vehicle: steer with its wheel rig.
    void DriveVehicle(GameObject& vehicle);
    void SetSpeed(float speed);
    void AddSpeed(float speed);
    float GetSpeed() const { return speed; }
    void SetTimeScale(float scale);

    // --- input
    void TouchInput();
    bool CheckDoubleTouch();
    void JumpStunt();
    Routine SmoothBlendTransition(std::string animatorParameter, float targetValue,
                                  bool resetAfterTransition);
    Routine ResetBlendTreeValueAfterThreshold(std::string animatorParameter);
    void StopAndStartTransitionRoutine(Routine routine);

    // --- track contact
    bool OnTrack() const;
    bool OffTrack() const;
    void CheckIfFalling();
    void EnableGravity();

    // --- boost
    void boostController();
    Routine BoostRoutine(float boost, bool isBoosting);

    // --- pickups, hazards, death
    void Die();
    void Revive();
    // The revive an advertisement's end brings: the advertisement covered the revive offer, which
    // closes at once instead of showing again for its exit.
    void ReviveAfterAd();
    void ShowInGameAd();
    void OnRestart();

    void awake() override;
    void start() override;
    void update() override;
    void fixedUpdate() override;
    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;

    // Seconds of open track a revived vehicle gets after it lands.
    static constexpr float reviveGraceSeconds = 2.0f;
    // Height of the vehicle's centre resting on the track.
    static constexpr float restHeight = 0.5f;
    // While the tutorial is up, the track is kept open at least this far ahead of the vehicle: past
    // the crest of the curved world (about 180 m ahead of the camera), so no hazard is seen to vanish.
    static constexpr float tutorialOpenAhead = 200.0f;

private:
    void applyDownForce();
    void giveRevivedVehicleALine();
    void countLife();
    void keepTrackOpenForTutorial();
    // The stretch opened for the tutorial so far; no start until the first opening.
    std::optional<float> tutorialOpenFrom_;
    float tutorialOpenTo_ = 0;
    int longestLife_ = 0;  // the stored longest life, read once at the start
    void cushionLanding();
};

// Horizontal when the swipe runs closer to the x axis than to the y axis; exactly 45 degrees is
// vertical. Compares the legs instead of an angle, so the boundary is exact.
inline bool isHorizontalSwipe(glm::vec2 d) {
    return std::abs(d.x) > std::abs(d.y);
}

}  // namespace kv
