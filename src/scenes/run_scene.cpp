#include "scenes/run_scene.h"

#include <cassert>

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrades.h"
#include "menus/ambient_colour.h"
#include "menus/curved_world.h"
#include "menus/tutorial.h"
#include "online/backend_login.h"
#include "online/leaderboard.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/core/scene_file.h"
#include "platform/levelkit/end_screen.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/physics/physics.h"
#include "platform/render/meshes.h"
#include "platform/render/particles.h"
#include "platform/render/render.h"
#include "platform/shake/camera_shaker.h"
#include "run/boost_ui.h"
#include "run/camera_effects.h"
#include "run/camera_follow.h"
#include "run/camera_framing.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "run/pickups.h"
#include "run/revive.h"
#include "run/wheel_rig.h"
#include "scenes/ads_screens.h"
#include "scenes/look.h"
#include "scenes/online_screens.h"
#include "scenes/run_hud.h"
#include "scenes/scenes.h"
#include "scenes/track_look.h"
#include "scenes/ui_builders.h"
#include "scenes/vehicle_models.h"
#include "track/track_tuning.h"

namespace kv {
namespace {

// The vehicle's animated frame: the driven vehicle's copy goes under it (VehicleSpawner), and its
// animator rolls it on lane changes and spins it through stunts.
void addVehicleModelStates(Animator& anim) {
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
}

void buildVehicleObjects(Scene& s) {
    GameObject& vehicle = s.createObject("Vehicle");
    vehicle.tag = "MainPlayer";
    vehicle.setLocalPosition({0.0f, 0.6f, 0.0f});
    RigidBody& body = vehicle.addComponent<RigidBody>();
    body.mass = 1.0f;
    body.drag = 0.1f;
    body.freezeRotation = true;
    body.setUseGravity(false);
    vehicle.addComponent<BoxCollider>().size = {1.6f, 1.0f, 3.0f};
    LaneRunner& runner = vehicle.addComponent<LaneRunner>();
    runner.followSpeed = 22.0f;
    runner.laneSwitchSpeed = 5.0f;
    runner.startHeight = 0.6f;
    MainPlayer& player = vehicle.addComponent<MainPlayer>();
    player.boost = 0.5f;
    player.boostDuration = 5.0f;
    player.groundLayer = layerBit(groundLayer);
    player.raycastDistance = 1.5f;
    s.createObject("VehicleModel", &vehicle).addComponent<Animator>();

    GameObject& effects = s.createObject("Effects", &vehicle);
    // Speed lines stream past from ahead of the vehicle.
    GameObject& lines = s.createObject("SpeedLines", &effects);
    lines.setLocalPosition({0.0f, 1.5f, 25.0f});
    lines.setLocalEulerAngles({0.0f, 180.0f, 0.0f});
    ParticleSystem& wrap = lines.addComponent<ParticleSystem>();
    wrap.emissionEnabled = false;
    wrap.rateOverTime = 8.0f;
    wrap.startSpeed = 40.0f;
    wrap.startLifetime = 0.7f;
    wrap.color = {0.75f, 0.9f, 1.0f, 0.8f};
    wrap.startSize = 0.08f;
    wrap.coneAngle = 35.0f;
    ParticleSystem& gemHit = s.createObject("GemBurst", &effects).addComponent<ParticleSystem>();
    gemHit.playOnAwake = false;
    gemHit.emissionEnabled = false;
    gemHit.burstCount = 16;
    gemHit.color = {0.3f, 1.0f, 0.8f, 1.0f};
    gemHit.startSize = 0.25f;
    gemHit.startLifetime = 0.5f;
    GameObject& deathObject = s.createObject("DeathEffect", &effects);
    deathObject.setActive(false);
    ParticleSystem& death = deathObject.addComponent<ParticleSystem>();
    death.burstCount = 60;
    death.color = {1.0f, 0.5f, 0.15f, 1.0f};
    death.startSize = 0.45f;
    death.startSpeed = 9.0f;
    death.coneAngle = 180.0f;
    death.emissionEnabled = false;
}

void buildCameraObjects(Scene& s) {
    GameObject& camera = s.createObject("Main Camera");
    camera.setLocalPosition({0.0f, 4.0f, -10.0f});
    camera.setLocalEulerAngles({12.0f, 0.0f, 0.0f});
    camera.addComponent<Camera>().fieldOfView = 58.0f;
    camera.addComponent<CameraShaker>();
    CameraFollow& follow = camera.addComponent<CameraFollow>();
    // Scene values: quick enough that the camera keeps the vehicle close from the start; high enough
    // to see over the bend of the track well past the hazards 1.5 s ahead at top speed.
    follow.smoothSpeed = 4.0f;
    follow.rotationSpeed = 4.0f;
    follow.offset = {0.0f, 4.4f, -5.0f};
    follow.followDistance = 4.0f;
    follow.rotationOffset = {0.0f, -0.75f, 0.0f};  // a little down the track, so hazards show early
    follow.startDelay = 0.0f;                      // behind the vehicle from the first frame
    CameraFraming& framing = camera.addComponent<CameraFraming>();
    framing.wideOffset = follow.offset;
    framing.wideRotationOffset = follow.rotationOffset;
    camera.addComponent<CameraEffects>();
    s.createObject("UIGem", &camera).setLocalPosition({7.6f, 4.4f, 8.0f});  // where the gem counter sits
}

// The run speed and distance, the track's generator, the light and the world's colour and bend.
void buildWorldObjects(Scene& s) {
    GameObject& level = s.createObject("Level");
    LevelSpeed& levelSpeed = level.addComponent<LevelSpeed>();
    levelSpeed.changeOfSpeedRate = 0.3f;
    levelSpeed.runnerMaxRotationSpeed = 80.0f;
    levelSpeed.cameraMaxSpeed = 9.0f;
    level.addComponent<Distance>();
    level.addComponent<LevelGenerator>().groundLayer = groundLayer;
    GameObject& sun = s.createObject("Sun");
    sun.setLocalEulerAngles({50.0f, -30.0f, 0.0f});
    sun.addComponent<Light>();
    GameObject& ambient = s.createObject("AmbientColour");
    BackgroundColorLerp& colours = ambient.addComponent<BackgroundColorLerp>();
    colours.lerpSpeed = 0.08f;
    colours.newColor = {0.25f, 0.35f, 0.75f, 1.0f};
    colours.targetColors = {{0.55f, 0.3f, 0.75f, 1.0f},
                            {0.9f, 0.45f, 0.35f, 1.0f},
                            {0.2f, 0.6f, 0.7f, 1.0f},
                            {0.25f, 0.35f, 0.75f, 1.0f}};
    // A gentle bend: the crest it makes stays about 180 m ahead of the camera.
    ambient.addComponent<GlobalCurvedShaderController>().rotationValue = 0.0003f;
}

// The objects of scenes/run.json, with their scene values and references, as compiled in.
LoadedScene buildRunObjects(Scene& s) {
    GameObject& services = s.createObject("Services");
    services.addComponent<Cash>();
    services.addComponent<AdsManager>();
    s.createObject("BackendLogin").addComponent<BackendLogin>();
    buildRunHudObjects(s);
    buildVehicleObjects(s);
    buildCameraObjects(s);
    buildWorldObjects(s);
    GameObject& garage = s.createObject("Garage");
    garage.addComponent<VehicleSpawner>();
    garage.addComponent<VehicleUpgrades>();
    buildRunTutorialObjects(s);

    const LoadedScene o = LoadedScene::topObjectsOf(s);
    o.get<Cash>("Services").gemText = o.get<TextLabel>("HUD/gemText");
    MainPlayer& player = o.get<MainPlayer>("Vehicle");
    player.playerBody = o.object("Vehicle/VehicleModel");
    player.canvasController = o.get<CanvasController>("HUD");
    player.boostUI = o.get<BoostUI>("HUD");
    player.wrapParticles = o.get<ParticleSystem>("Vehicle/Effects/SpeedLines");
    player.gemHitParticles = o.get<ParticleSystem>("Vehicle/Effects/GemBurst");
    player.deathParticles = o.get<ParticleSystem>("Vehicle/Effects/DeathEffect");
    player.cash = o.get<Cash>("Services");
    player.UIGem = o.object("Main Camera/UIGem");
    player.levelSpeed = o.get<LevelSpeed>("Level");
    CameraFollow& follow = o.get<CameraFollow>("Main Camera");
    follow.player = o.object("Vehicle");
    follow.camera = o.get<Camera>("Main Camera");
    follow.colorChange = o.get<BackgroundColorLerp>("AmbientColour");
    CameraFraming& framing = o.get<CameraFraming>("Main Camera");
    framing.follow = follow;
    framing.camera = o.get<Camera>("Main Camera");
    CameraEffects& effects = o.get<CameraEffects>("Main Camera");
    effects.levelSpeed = o.get<LevelSpeed>("Level");
    effects.shaker = o.get<CameraShaker>("Main Camera");
    LevelSpeed& levelSpeed = o.get<LevelSpeed>("Level");
    levelSpeed.runner = player;
    levelSpeed.camera = follow;
    Distance& distance = o.get<Distance>("Level");
    distance.mainPlayer = player;
    distance.distance = o.get<TextLabel>("HUD/distanceText");
    o.get<LevelGenerator>("Level").runner = o.object("Vehicle");
    o.get<BackgroundColorLerp>("AmbientColour").light = o.get<Light>("Sun");
    VehicleSpawner& spawner = o.get<VehicleSpawner>("Garage");
    spawner.instantiatePoint = o.object("Vehicle/VehicleModel");
    spawner.vehicleUpgrades = o.get<VehicleUpgrades>("Garage");
    o.get<VehicleUpgrades>("Garage").vehicleSpawner = spawner;
    o.get<VehicleUpgrades>("Garage").cash = o.get<Cash>("Services");
    o.get<Tutorial>("Tutorial").tutorialCanvas = o.object("TutorialCanvas");
    setRunHudReferences(o);
    return o;
}

// What stays code: what the run's objects are made of (the track's pieces, the vehicles, materials,
// sounds, animations) and what their events do, found by the objects' paths.
void finishRunScene(Scene& s, const LoadedScene& o) {
    AdsManager& ads = o.get<AdsManager>("Services");
    configureAdsManager(ads);
    MainPlayer& player = o.get<MainPlayer>("Vehicle");
    ads.OnRewardedRevive.add(player, &MainPlayer::ReviveAfterAd);
    addVehicleModelStates(o.get<Animator>("Vehicle/VehicleModel"));
    wireRunHud(o);

    // --- the world's colour and bend
    RenderWorld& world = s.system<RenderWorld>();
    world.skyMaterial = look::skyMaterial({0.95f, 0.7f, 0.55f, 1.0f}, {0.25f, 0.35f, 0.75f, 1.0f});
    o.get<BackgroundColorLerp>("AmbientColour").skyboxMaterial = world.skyMaterial;
    o.get<GlobalCurvedShaderController>("AmbientColour").curvedShader = look::curvedShaders();
    world.fogStart = 90.0f;
    world.fogEnd = 420.0f;

    // --- the endless track: its tuning, its hazard kinds and which template each kind is cloned from are
    // data (data/track.json, data/hazards.json)
    LevelGenerator& generator = o.get<LevelGenerator>("Level");
    const TrackTuning tuning = loadTrackTuning();
    const HazardKinds hazards = loadHazardKinds();
    buildTrackTemplates(s, o.get<LaneRunner>("Vehicle").laneWidth,
                        tuning.pieceLength / static_cast<float>(tuning.cellsPerPiece), hazards);
    GameObject* templates = s.findIncludingInactive("TrackTemplates");
    assert(templates && "buildTrackTemplates makes the templates' root");
    applyTrackTuning(tuning, hazards, *templates, generator);

    // The driven vehicle: its copy under the model frame, its wheel rig to the controller, its stored
    // stats to the run. The spawner starts first, so the upgrade model reads the driven vehicle.
    VehicleSpawner& spawner = o.get<VehicleSpawner>("Garage");
    for (GameObject* t : buildVehicleTemplates(s)) spawner.vehicles.push_back(t);
    spawner.OnVehicleSpawned.add(player, &MainPlayer::DriveVehicle);
    VehicleUpgrades& upgrades = o.get<VehicleUpgrades>("Garage");
    upgrades.OnStatsApplied.add(player, &MainPlayer::ApplyUpgrades);
    upgrades.vehicleBaseStats = &gameVehicleData().baseStats;
    upgrades.upgradeRates = &gameVehicleData().upgradeRates;

    bindClicks(s, addSound(s, 2));
}

}  // namespace

const std::vector<SceneFileNeed>& runSceneNeeds() {
    static const std::vector<SceneFileNeed> needs = {
        {"Services", "AdsManager"},
        {"Vehicle", "MainPlayer"},
        {"Vehicle", "LaneRunner"},
        {"Vehicle/VehicleModel", "Animator"},
        {"AmbientColour", "BackgroundColorLerp"},
        {"AmbientColour", "GlobalCurvedShaderController"},
        {"Level", "LevelGenerator"},
        {"Garage", "VehicleSpawner"},
        {"Garage", "VehicleUpgrades"},
        {"HUD", "PauseMenu"},
        {"HUD/PauseButton", "Button"},
        {"HUD/PauseCanvas/ResumeButton", "Button"},
        {"HUD/PauseCanvas/PauseRestartButton", "Button"},
        {"HUD/PauseCanvas/HomeButton", "Button"},
        {"HUD/ReviveCanvas", "ReviveUI"},
        {"HUD/ReviveCanvas", "Revive"},
        {"HUD/ReviveCanvas", "Animator"},
        {"HUD/ReviveCanvas", "DisableCanvas"},
        {"HUD/ReviveCanvas/gemsButton", "Button"},
        {"HUD/ReviveCanvas/adsButton", "Button"},
        {"HUD/ReviveCanvas/SkipReviveButton", "Button"},
        {"HUD/LeaderboardCanvas", "CanvasFade"},
        {"HUD/LeaderboardCanvas", "EndScreen"},
        {"HUD/LeaderboardCanvas/MainMenuButton", "Button"},
        {"HUD/LeaderboardCanvas/RestartButton", "Button"},
        {"Tutorial", "Tutorial"},
        {"TutorialCanvas/TutorialWindow/TutorialCompleteButton", "Button"},
    };
    return needs;
}

void buildRunScene(Scene& s) {
    auto& physics = s.system<PhysicsWorld>();
    // Strong gravity: jumps are short and snappy, a vehicle over a gap falls out of sight at once, and
    // a revived vehicle (put back high above the track) is down again within about three seconds.
    physics.setGravity({0.0f, -25.0f, 0.0f});
    // The objects are the file's; only a missing or faulty file leaves them to the code.
    const std::optional<LoadedScene> file =
        loadSceneFile(s, sceneFilePath("run"), "the run scene is built in", nullptr, runSceneNeeds());
    finishRunScene(s, file ? *file : buildRunObjects(s));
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
    // How far the camera's shake moves the view from its pose now (0 with the shake turned off).
    const CameraShaker* shaker = scene.findComponent<CameraShaker>();
    run["crashBurst"] = player->deathParticles && player->deathParticles->gameObject().activeInHierarchy();
    run["speedLines"] = player->wrapParticles && player->wrapParticles->emissionEnabled;
    run["shakeOffset"] =
        shaker ? glm::length(shaker->shakeOffsetPosition()) + glm::length(shaker->shakeOffsetRotation())
               : 0.0f;
    // The vehicle's stats as the run applies them (the starting charge is boostCharge at the start).
    run["topSpeed"] = player->levelSpeed ? player->levelSpeed->runnerMaxSpeed : 0.0f;
    run["laneSwitchSpeed"] = player->runner ? player->runner->laneSwitchSpeed : 0.0f;
    run["hoverStrength"] = player->hoverStrength;
    ReviveUI* revive = scene.findComponent<ReviveUI>();
    run["runGems"] = player->runGems;
    run["reviveOffered"] = revive && revive->gameObject().activeInHierarchy();
    run["requiredGemsForRevive"] = revive ? revive->requiredGemsForRevive : 0;
    LeaderBoardController* board = scene.findComponent<LeaderBoardController>();
    run["leaderboardShown"] = board && board->gameObject().activeInHierarchy();
    VehicleSpawner* spawner = scene.findComponent<VehicleSpawner>();
    run["vehicle"] = spawner ? spawner->vehicleName(spawner->currentVehicle) : "";
    Tutorial* tutorial = scene.findComponent<Tutorial>();
    run["tutorialShown"] = tutorial && tutorial->shown();
    dump["run"] = std::move(run);
    if (const LevelGenerator* level = scene.findComponent<LevelGenerator>())
        dump["track"] = trackState(*level);
}

}  // namespace kv
