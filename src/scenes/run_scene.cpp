#include "scenes/run_scene.h"

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/levelkit/end_screen.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/physics/physics.h"
#include "platform/render/particles.h"
#include "run/boost_ui.h"
#include "run/camera_follow.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "run/pickups.h"
#include "run/wheel_rig.h"
#include "scenes/ui_builders.h"

namespace kv {
namespace {

constexpr int groundLayer = 8;

// The vehicle's look and its wheel rig: a body and four hover wheels, each with a spinning part.
GameObject& buildVehicleModel(Scene& s, GameObject& vehicle, WheelController*& wheels) {
    GameObject& model = s.createObject("VehicleModel", &vehicle);
    GameObject& body = s.createObject("Body", &model);
    body.setLocalScale({1.6f, 0.6f, 3.0f});
    wheels = &model.addComponent<WheelController>();
    const glm::vec3 corners[] = {{-1.0f, -0.2f, 1.1f}, {1.0f, -0.2f, 1.1f}, {-1.0f, -0.2f, -1.1f}, {1.0f, -0.2f, -1.1f}};
    int i = 0;
    for (const glm::vec3& c : corners) {
        GameObject& wheel = s.createObject("HoverWheel " + std::to_string(++i), &model);
        wheel.setLocalPosition(c);
        GameObject& spin = s.createObject("Spinner", &wheel);
        spin.setLocalScale({0.7f, 0.15f, 0.7f});
        wheels->hoverWheels.push_back(wheel);
    }
    Animator& anim = model.addComponent<Animator>();
    anim.addState("Idle", 1.0f, true);
    auto shift = [&](const char* name, float roll) {
        Animator::State& st = anim.addState(name, 0.35f);
        st.next = "Idle";
        st.motion.rollDeg = AnimationCurve::easeInOut(0.0f, 0.0f, 0.17f, roll);
        st.motion.rollDeg.addKey({0.35f, 0.0f});
    };
    shift("RightShift", -20.0f);
    shift("LeftShift", 20.0f);
    auto stunt = [&](const char* name, float pitch, float yaw, float roll) {
        Animator::State& st = anim.addState(name, 0.9f);
        st.next = "Idle";
        if (pitch != 0) st.motion.pitchDeg = AnimationCurve::easeInOut(0.0f, 0.0f, 0.9f, pitch);
        if (yaw != 0) st.motion.yawDeg = AnimationCurve::easeInOut(0.0f, 0.0f, 0.9f, yaw);
        if (roll != 0) st.motion.rollDeg = AnimationCurve::easeInOut(0.0f, 0.0f, 0.9f, roll);
    };
    stunt("Stunt1", -360.0f, 0.0f, 0.0f);
    stunt("Stunt2", 0.0f, 360.0f, 0.0f);
    stunt("Stunt3", 0.0f, 0.0f, 360.0f);
    anim.setEntryState("Idle");
    anim.addTransition(Animator::anyState, "rightShift", "RightShift");
    anim.addTransition(Animator::anyState, "leftShift", "LeftShift");
    anim.addTransition(Animator::anyState, "stunt1", "Stunt1");
    anim.addTransition(Animator::anyState, "stunt2", "Stunt2");
    anim.addTransition(Animator::anyState, "stunt3", "Stunt3");
    return model;
}

// Inactive templates the level kit clones into its pieces.
struct TrackTemplates {
    GameObject* gem;
    GameObject* laser;
    GameObject* ramp;
    GameObject* props;
};

TrackTemplates buildTrackTemplates(Scene& s, float laneWidth) {
    GameObject& root = s.createObject("TrackTemplates");
    root.setActive(false);

    GameObject& gem = s.createObject("Gem", &root);
    gem.tag = "Gems";
    gem.setLocalScale(glm::vec3(0.8f));
    gem.addComponent<Collectable>();
    BoxCollider& gemBox = gem.addComponent<BoxCollider>();
    gemBox.isTrigger = true;
    gemBox.size = glm::vec3(1.2f);

    GameObject& laser = s.createObject("Laser", &root);
    laser.tag = "laser";
    BoxCollider& beam = laser.addComponent<BoxCollider>();
    beam.isTrigger = true;
    beam.size = {laneWidth * 0.9f, 1.2f, 0.4f};
    beam.center = {0.0f, 0.9f, 0.0f};

    GameObject& ramp = s.createObject("Ramp", &root);
    ramp.tag = "Boost";
    ramp.addComponent<Booster>();
    BoxCollider& rampBox = ramp.addComponent<BoxCollider>();
    rampBox.isTrigger = true;
    rampBox.size = {laneWidth * 0.8f, 1.0f, 4.0f};
    rampBox.center = {0.0f, 0.5f, 0.0f};

    GameObject& propSet = s.createObject("Props", &root);
    Props& props = propSet.addComponent<Props>();
    const char* names[] = {"Tower", "Pylon", "Arch"};
    for (const char* name : names) {
        GameObject& prop = s.createObject(name, &propSet);
        prop.setActive(false);
        props.props.push_back(prop);
    }
    return {&gem, &laser, &ramp, &propSet};
}

}  // namespace

void buildRunScene(Scene& s) {
    auto& physics = s.system<PhysicsWorld>();
    physics.setGravity({0.0f, -9.81f, 0.0f});

    GameObject& services = s.createObject("Services");
    Cash& cash = services.addComponent<Cash>();
    services.addComponent<AdsManager>();

    // --- heads-up display
    GameObject& hud = s.createObject("HUD");
    TextLabel& gemLabel = addLabel(s, &hud, "gemText", {1.0f, 1.0f}, {-24.0f, -20.0f}, "0");
    cash.gemText = gemLabel;
    TextLabel& distanceLabel = addLabel(s, &hud, "distanceText", {0.5f, 1.0f}, {0.0f, -20.0f}, "0m");
    GameObject& sliderObject = s.createObject("boostSlider", &hud);
    Slider& boostSlider = sliderObject.addComponent<Slider>();
    boostSlider.setRange(0.0f, 6.0f);
    boostSlider.rect.anchor = boostSlider.rect.pivot = {0.0f, 1.0f};
    boostSlider.rect.offset = {24.0f, -24.0f};
    boostSlider.rect.size = {240.0f, 20.0f};
    BoostUI& boostUI = hud.addComponent<BoostUI>();
    boostUI.boostSlider = boostSlider;

    // The revive screen (its offer comes with the revive flow) and the canvas controller that holds it.
    GameObject& reviveCanvas = s.createObject("ReviveCanvas", &hud);
    reviveCanvas.setActive(false);
    GameObject& leaderboard = s.createObject("LeaderboardCanvas", &hud);
    leaderboard.setActive(false);
    leaderboard.addComponent<EndScreen>();
    CanvasController& canvasController = hud.addComponent<CanvasController>();
    canvasController.reviveCanvas = reviveCanvas;

    // --- the vehicle
    GameObject& vehicle = s.createObject("Vehicle");
    vehicle.tag = "MainPlayer";
    vehicle.setLocalPosition({0.0f, 0.6f, 0.0f});
    RigidBody& body = vehicle.addComponent<RigidBody>();
    body.mass = 1.0f;
    body.drag = 1.0f;
    body.freezeRotation = true;
    body.setUseGravity(false);
    BoxCollider& hull = vehicle.addComponent<BoxCollider>();
    hull.size = {1.6f, 1.0f, 3.0f};
    LaneRunner& runner = vehicle.addComponent<LaneRunner>();
    runner.followSpeed = 22.0f;
    runner.laneSwitchSpeed = 5.0f;
    runner.startHeight = 0.6f;
    WheelController* wheels = nullptr;
    GameObject& model = buildVehicleModel(s, vehicle, wheels);

    GameObject& effects = s.createObject("Effects", &vehicle);
    ParticleSystem& wrap = s.createObject("SpeedLines", &effects).addComponent<ParticleSystem>();
    wrap.emissionEnabled = false;
    wrap.rateOverTime = 8.0f;
    wrap.startSpeed = -30.0f;
    ParticleSystem& gemHit = s.createObject("GemBurst", &effects).addComponent<ParticleSystem>();
    gemHit.playOnAwake = false;
    gemHit.emissionEnabled = false;
    gemHit.burstCount = 16;
    GameObject& deathObject = s.createObject("DeathEffect", &effects);
    ParticleSystem& death = deathObject.addComponent<ParticleSystem>();
    death.burstCount = 60;
    death.emissionEnabled = false;
    deathObject.setActive(false);

    MainPlayer& player = vehicle.addComponent<MainPlayer>();
    player.boost = 0.5f;
    player.boostDuration = 5.0f;
    player.playerBody = model;
    player.canvasController = canvasController;
    player.boostUI = boostUI;
    player.groundLayer = layerBit(groundLayer);
    player.raycastDistance = 1.5f;
    player.wheelController = wheels;
    player.wrapParticles = wrap;
    player.gemHitParticles = gemHit;
    player.deathParticles = death;
    player.cash = cash;

    // --- camera
    GameObject& camera = s.createObject("Main Camera");
    camera.setLocalPosition({0.0f, 4.0f, -10.0f});
    CameraFollow& follow = camera.addComponent<CameraFollow>();
    follow.player = vehicle;
    GameObject& gemTarget = s.createObject("UIGem", &camera);
    gemTarget.setLocalPosition({4.5f, 3.0f, 8.0f});
    player.UIGem = gemTarget;

    // --- run speed and distance
    GameObject& level = s.createObject("Level");
    LevelSpeed& levelSpeed = level.addComponent<LevelSpeed>();
    levelSpeed.runner = player;
    levelSpeed.camera = follow;
    levelSpeed.changeOfSpeedRate = 0.3f;
    levelSpeed.runnerMaxRotationSpeed = 80.0f;
    levelSpeed.cameraMaxSpeed = 8.0f;
    player.levelSpeed = levelSpeed;
    Distance& distance = level.addComponent<Distance>();
    distance.mainPlayer = player;
    distance.distance = distanceLabel;

    // --- the endless track
    const TrackTemplates templates = buildTrackTemplates(s, runner.laneWidth);
    LevelGenerator& generator = level.addComponent<LevelGenerator>();
    generator.runner = vehicle;
    generator.gemTemplate = *templates.gem;
    generator.laserTemplate = *templates.laser;
    generator.rampTemplate = *templates.ramp;
    generator.propsTemplate = *templates.props;
    generator.groundLayer = groundLayer;

    // The driven vehicle's stats reach the run here until the garage hands over upgraded ones.
    const VehicleStats& stats = builtInVehicleBaseStats().vehicleStats.at(0);
    player.ApplyUpgrades(static_cast<float>(stats.maxSpeed), static_cast<float>(stats.laneShiftSpeed),
                         static_cast<float>(stats.dashAmount), static_cast<float>(stats.hoverStrength));
}

void addRunState(Scene& scene, nlohmann::json& dump) {
    MainPlayer* player = scene.findComponent<MainPlayer>();
    if (!player) return;
    Distance* distance = scene.findComponent<Distance>();
    nlohmann::json run;
    run["alive"] = player->alive;
    run["lane"] = player->runner ? player->runner->lane() : 0;
    run["followSpeed"] = player->runner ? player->runner->followSpeed : 0.0f;
    run["speed"] = player->speed;
    run["distanceCovered"] = distance ? distance->distanceCovered : 0.0f;
    run["boostCharge"] = player->boostUI ? player->boostUI->boostSliderValue() : 0.0f;
    run["timeScale"] = scene.engine().time().timeScale;
    run["gravityActive"] = player->gravityActive;
    run["canBoost"] = player->canBoost;
    run["deaths"] = player->deaths;
    run["height"] = player->gameObject().position().y;
    dump["run"] = std::move(run);
}

}  // namespace kv
