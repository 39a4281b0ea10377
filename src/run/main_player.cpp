#include "run/main_player.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "menus/comfort.h"
#include "menus/tutorial.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/levelkit/end_screen.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/render/particles.h"
#include "run/boost_ui.h"
#include "run/level_speed.h"
#include "run/pickups.h"
#include "run/wheel_rig.h"

namespace kv {
namespace {

// Critically damped spring toward `target` (no speed limit), as game toolkits smooth a value.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float c = current - target;
    const float t = (velocity + omega * c) * dt;
    velocity = (velocity - omega * t) * e;
    float result = target + (c + t) * e;
    // Never past the target.
    if ((target - current > 0.0f) == (result > target)) {
        result = target;
        velocity = 0;
    }
    return result;
}

float moveTowards(float current, float target, float maxDelta) {
    if (std::abs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
}

}  // namespace

// ---------------------------------------------------------------- creation and frame

void MainPlayer::awake() {
    // The time scale outlives scene loads, and a run reloaded from the end panel comes straight from
    // a crash's slow motion: a fresh run always starts at normal speed. Set at creation, before any
    // start-up step, so one that slows time on purpose still can.
    setTimeScale(1.0f);
    rb = getComponent<RigidBody>();
    runner = getComponent<LaneRunner>();
    if (runner) speed = startSpeed = runner->followSpeed;
    EndScreen::restartEvent().add(*this, &MainPlayer::OnRestart);
    anim = getComponentInChildren<Animator>();
    adsManager = scene().findComponent<AdsManager>();
    tutorial = scene().findComponent<Tutorial>();
}

void MainPlayer::start() {
    alive = true;
    longestLife_ = longestLifeSeconds.get();
    invoke([this] { EnableGravity(); }, 2.0f);
}

void MainPlayer::update() {
    if (tutorial && tutorial->shown()) keepTrackOpenForTutorial();
    if (gravityActive) applyDownForce();
    if ((Input::current().keyDown(Key::Space) || Input::current().keyDown(Key::PadA)) && canBoost) {
        // The flag drops before the routine starts, so a boost that ends in its first step leaves it up.
        canBoost = false;
        startRoutine(BoostRoutine(boost, true));
    }
    TouchInput();
    boostController();
    CheckIfFalling();
    countLife();
}

// Nothing ends a run while the tutorial explains it: the slowed vehicle drives on open track, from
// where it started to tutorialOpenAhead and more ahead, however long the player reads. Its stretch
// is widened before the vehicle comes within tutorialOpenAhead of its end; pieces laid out into it
// later come open too. After GOT IT the hazards resume past the stretch, as planned. A run that
// starts with the tutorial finished never calls this, so its track is the seed's own, frame for frame.
void MainPlayer::keepTrackOpenForTutorial() {
    LevelGenerator* level = LevelGenerator::instance();
    if (!level) return;
    const float z = gameObject().position().z;
    if (!tutorialOpenFrom_)
        tutorialOpenFrom_ = z - 5.0f;
    else if (tutorialOpenTo_ - z >= tutorialOpenAhead)
        return;
    tutorialOpenTo_ = z + 2.0f * tutorialOpenAhead;
    level->clearHazards(*tutorialOpenFrom_, tutorialOpenTo_);
}

// The longest life is stored as each whole second beats it, so an ended game keeps what it reached.
void MainPlayer::countLife() {
    // Time under the tutorial is no feat: its track holds no hazard, and a player could leave it up
    // until the goal was reached.
    if (!alive || (tutorial && tutorial->shown())) return;
    lifeSeconds += deltaTime();
    const int whole = static_cast<int>(std::min(lifeSeconds, 2e9f));
    if (whole <= longestLife_) return;
    longestLife_ = whole;
    longestLifeSeconds.set(whole);
}

void MainPlayer::fixedUpdate() {
    cushionLanding();
}

// A hover vehicle meets the deck softly: the physics step that would carry a falling hull into the
// deck ends with it on the deck instead. After a drop from high up (or a revive) one step of the fall
// is deeper than the hull is tall, and a hull sunk into the deck meets the face of the platform ahead,
// which counts as a blow against the side of the track: a crash nobody could see coming.
void MainPlayer::cushionLanding() {
    if (!rb || !alive) return;
    glm::vec3 v = rb->velocity();
    const float step = deltaTime();
    // A step shorter than half the hull's height cannot sink it below the deck's top: no ray then (a
    // vehicle on the track, or in most of a flight).
    if (-v.y * step < restHeight * 0.5f) return;
    auto& physics = scene().system<PhysicsWorld>();
    const auto hit =
        physics.raycast(gameObject().position(), {0, -1, 0}, raycastDistance - v.y * step, groundLayer);
    if (!hit) return;
    const float above = std::max(hit->distance - restHeight, 0.0f);  // from the hull's bottom to the deck
    if (-v.y * step <= above) return;
    v.y = -above / step;
    rb->setVelocity(v);
}

// ---------------------------------------------------------------- speed interface

void MainPlayer::DriveVehicle(GameObject& vehicle) {
    wheelController = vehicle.getComponent<WheelController>();
}

void MainPlayer::ApplyUpgrades(float maxSpeed, float laneShiftSpeed, float dashAmount,
                               float hoverStrengthValue) {
    if (levelSpeed) levelSpeed->runnerMaxSpeed = maxSpeed;
    if (runner) runner->laneSwitchSpeed = laneShiftSpeed;
    if (boostUI) boostUI->startCharge(dashAmount);
    hoverStrength = hoverStrengthValue;
}

void MainPlayer::SetSpeed(float s) {
    speed = s;
    if (runner) runner->followSpeed = s;
}

void MainPlayer::AddSpeed(float s) {
    speed += s;
    if (runner) runner->followSpeed += s;
}

void MainPlayer::SetTimeScale(float scale) {
    setTimeScale(scale);
}

// ---------------------------------------------------------------- touch input

void MainPlayer::TouchInput() {
    const Input& input = Input::current();
    if (input.touchCount() == 0) return;
    CheckDoubleTouch();
    const Touch& touch = input.touch(0);
    const float width = input.screenSize().x;
    const glm::vec2 pos = touch.position / width;
    if (touch.phase == TouchPhase::Began) {
        touchStartPos = pos;
        allowed = true;
    }
    if (touch.phase != TouchPhase::Moved || !allowed) return;
    const glm::vec2 d = pos - touchStartPos;
    if (glm::length(d) < MIN_SWIPE_DISTANCE) return;

    if (isHorizontalSwipe(d)) {
        float target;
        if (d.x > 0) {
            if (runner) runner->setLane(runner->lane() + 1);
            if (anim) anim->setTrigger("rightShift");
            target = 0.7f;
        } else {
            if (runner) runner->setLane(runner->lane() - 1);
            if (anim) anim->setTrigger("leftShift");
            target = -0.7f;
        }
        allowed = false;
        StopAndStartTransitionRoutine(
            SmoothBlendTransition(VariableNames::horizontalParameter, target, true));
        return;
    }
    const bool onTrack = OnTrack();
    float target;
    if (d.y > 0) {
        if (!onTrack) return;  // the touch stays armed: it may jump once the vehicle lands
        if (rb) rb->addRelativeForce({0, 15, 0}, ForceMode::VelocityChange);
        target = 1;
    } else {
        if (onTrack) return;
        if (rb) rb->addRelativeForce({0, -12, 0}, ForceMode::VelocityChange);
        target = -1;
    }
    StopAndStartTransitionRoutine(SmoothBlendTransition(VariableNames::verticalParameter, target, true));
    allowed = false;
}

bool MainPlayer::CheckDoubleTouch() {
    if (!canBoost) return false;
    const Input& input = Input::current();
    if (input.touchCount() == 0 || input.touch(0).tapCount != 2) return false;
    if (!boostUI || boostUI->boostSliderValue() < 2) return false;
    boostUI->setBoostSliderValue(boostUI->boostSliderValue() - 2);
    if (const int fired = boostsFired.get(); fired < std::numeric_limits<int>::max())
        boostsFired.set(fired + 1);
    canBoost = false;
    startRoutine(BoostRoutine(boost, true));
    return true;
}

void MainPlayer::JumpStunt() {
    gravityActive = false;
    if (rb) rb->addRelativeForce({0, 14, 7}, ForceMode::VelocityChange);
    const int r = Random::gameplay().range(1, 10);
    if (!anim) return;
    if (r < 4)
        anim->setTrigger("stunt1");
    else if (r < 7)
        anim->setTrigger("stunt2");
    else
        anim->setTrigger("stunt3");
}

Routine MainPlayer::SmoothBlendTransition(std::string animatorParameter, float targetValue,
                                          bool resetAfterTransition) {
    float velocity = 0, timer = 0;
    while (timer < blendTransitionTime) {
        float current = anim ? anim->getFloat(animatorParameter) : 0.0f;
        current = smoothDamp(current, targetValue, velocity, blendTransitionTime * 0.5f, deltaTime());
        if (anim) anim->setFloat(animatorParameter, current);
        if (canBoost && wheelController) wheelController->TiltWheel(animatorParameter, current * 15);
        timer += deltaTime();
        if (std::abs(current - targetValue) < 0.01f) break;
        co_await nextFrame();
    }
    if (anim) anim->setFloat(animatorParameter, targetValue);
    co_await waitSeconds(0.1f);
    if (resetAfterTransition) startRoutine(ResetBlendTreeValueAfterThreshold(animatorParameter));
}

Routine MainPlayer::ResetBlendTreeValueAfterThreshold(std::string animatorParameter) {
    co_await waitRealSeconds(resetTimeThresholdMilliseconds / 100);
    startRoutine(SmoothBlendTransition(animatorParameter, 0, false));
}

void MainPlayer::StopAndStartTransitionRoutine(Routine routine) {
    transitionRoutine.stop();
    transitionRoutine = startRoutine(std::move(routine));
}

// ---------------------------------------------------------------- track contact

bool MainPlayer::OnTrack() const {
    auto& physics = scene().system<PhysicsWorld>();
    return physics.raycast(gameObject().position(), {0, -1, 0}, raycastDistance, groundLayer).has_value();
}

bool MainPlayer::OffTrack() const {
    auto& physics = scene().system<PhysicsWorld>();
    const GameObject& o = gameObject();
    const glm::vec3 from = o.position();
    const glm::vec3 directions[] = {glm::normalize(o.forward()), glm::normalize(-o.right()),
                                    glm::normalize(o.right())};
    for (const glm::vec3& dir : directions) {
        if (auto hit = physics.raycast(from, dir, raycastDistance, groundLayer)) {
            log::info(hit->object->name);
            return true;
        }
    }
    return false;
}

void MainPlayer::CheckIfFalling() {
    if (!alive) return;
    if (OnTrack()) {
        gravityActive = true;
        return;
    }
    if (gameObject().position().y < -30) Die();
    if (OffTrack()) Die();
}

void MainPlayer::EnableGravity() {
    gravityActive = true;
    if (rb) rb->setUseGravity(true);
}

void MainPlayer::applyDownForce() {
    if (!rb || !runner) return;
    // A hover strength of 0 (or less) in the data would make the pull infinite; treat it as a tiny one.
    const float divisor = std::max(hoverStrength, 0.01f);
    rb->addRelativeForce({0, -runner->followSpeed / divisor, 0}, ForceMode::Acceleration);
}

// ---------------------------------------------------------------- boost

void MainPlayer::boostController() {
    value += deltaTime() / 10;
    if (value > 0.1f) {
        if (boostUI) boostUI->setBoostSliderValue(boostUI->boostSliderValue() + 0.1f);
        value = 0;
    }
}

Routine MainPlayer::BoostRoutine(float boost, bool isBoosting) {
    float timer = boostDuration;
    if (wrapParticles) wrapParticles->emissionEnabled = !reducedMotion();
    for (;;) {
        if (!isBoosting) co_return;
        const float base = speed;
        if (timer > 0) {
            if (runner) runner->followSpeed = base + base * boost * 2;
            if (wrapParticles) wrapParticles->rateOverTime = boost * 30;
            if (wheelController) wheelController->TiltWheelBoost(boost * 70);
        } else {
            boost = moveTowards(boost, 0, deltaTime());
            if (wrapParticles) wrapParticles->rateOverTime = boost * 30;
            if (runner) runner->followSpeed = base + base * boost * 2;
            if (wheelController) wheelController->TiltWheelBoost(boost * 70);
            if (boost <= 0) {
                if (wrapParticles) wrapParticles->rateOverTime = 8;
                if (runner) runner->followSpeed = speed;
                if (wheelController) wheelController->TiltWheelBoost(0);
                canBoost = true;
                isBoosting = false;
            }
        }
        timer -= deltaTime();
        co_await nextFrame();
    }
}

// ---------------------------------------------------------------- pickups, hazards, death

void MainPlayer::onTriggerEnter(Collider& other) {
    GameObject& o = other.gameObject();
    if (o.compareTag("Gems")) {
        if (boostUI && boostUI->boostSliderValue() < boostUI->boostSliderMax())
            boostUI->setBoostSliderValue(boostUI->boostSliderValue() + 0.2f);
        if (gemHitParticles) gemHitParticles->play();
        if (Collectable* gem = o.getComponent<Collectable>()) gem->startRoutine(gem->MoveTo(UIGem));
        if (cash) cash->setGem(movedBalance(cash->gem(), 1));
        ++runGems;
    }
    if (o.compareTag("laser")) Die();
}

void MainPlayer::onTriggerStay(Collider& other) {
    if (other.gameObject().compareTag("Boost")) gravityActive = false;
}

void MainPlayer::Die() {
    ++deaths;
    setTimeScale(0.6f);
    gravityActive = false;
    alive = false;
    if (playerBody) playerBody->setActive(false);
    if (deathParticles && !reducedMotion()) deathParticles->gameObject().setActive(true);
    if (runner) runner->follow = false;
    if (rb) {
        rb->setUseGravity(false);
        rb->setVelocity(glm::vec3(0.0f));
        rb->setAngularVelocity(glm::vec3(0.0f));
    }
    if (canvasController && canvasController->reviveCanvas) canvasController->reviveCanvas->setActive(true);
    invoke([this] { ShowInGameAd(); }, 1.0f);
}

void MainPlayer::ShowInGameAd() {
    if (inGameInterstitialShown.get() != 0) return;
    if (adsManager) adsManager->ShowNonRewardedAd();
    inGameInterstitialShown.set(1);
}

void MainPlayer::Revive() {
    // Only a crashed vehicle of a run that is not over comes back. A second press during the revive
    // screen's exit animation, or an advertisement that ends after a gem revive, would otherwise slow
    // the run again and lift the vehicle another 100 units; the interstitial ending behind the end
    // screen would drive on a run that was already posted.
    if (alive || runOver) return;
    setTimeScale(1.0f);
    alive = true;
    lifeSeconds = 0;  // a new life
    if (runner) runner->follow = true;
    speed = speed / 1.25f;
    if (runner) runner->followSpeed = speed;
    gameObject().translate({0, 100, 0});
    giveRevivedVehicleALine();
    if (playerBody) playerBody->setActive(true);
    if (rb) rb->setUseGravity(true);
    if (canvasController && canvasController->reviveCanvas)
        if (Animator* a = canvasController->reviveCanvas->getComponent<Animator>()) a->setTrigger("shift");
    if (deathParticles) deathParticles->gameObject().setActive(false);
}

void MainPlayer::ReviveAfterAd() {
    if (alive || runOver) return;
    Revive();
    if (canvasController && canvasController->reviveCanvas) canvasController->reviveCanvas->setActive(false);
}

void MainPlayer::giveRevivedVehicleALine() {
    LevelGenerator* level = LevelGenerator::instance();
    if (!level || !runner) return;
    // Where it comes down: a fall from its height to resting on the track under gravity alone.
    const float gravity = std::max(-scene().system<PhysicsWorld>().gravity().y, 1.0f);
    const float fall = std::max(gameObject().position().y - restHeight, 0.0f);
    const float z = gameObject().position().z;
    const float landing = z + runner->followSpeed * std::sqrt(2.0f * fall / gravity);
    // From where it died to a while after it lands the track is open; it comes down over the lane the
    // passable line takes at the end of that stretch, so it is on the line when the hazards resume.
    const float end = landing + runner->followSpeed * reviveGraceSeconds;
    level->clearHazards(z - 5.0f, end);
    // The end may lie past the track laid out so far: the furthest laid-out cell before it then.
    const int cells = static_cast<int>(std::ceil((end - z) / level->cellLength()));
    for (int k = 0; k <= cells; ++k)
        if (const int lane = level->safeLaneAt(end - static_cast<float>(k) * level->cellLength())) {
            runner->setLane(lane);
            break;
        }
}

void MainPlayer::OnRestart() {
    if (LevelGenerator* level = LevelGenerator::instance()) level->Restart();
    speed = startSpeed;
    if (runner) runner->followSpeed = startSpeed;
    boost = 0;
    canBoost = true;
}

}  // namespace kv
