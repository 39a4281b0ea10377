#include "scenes/run_scene.h"

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrades.h"
#include "menus/ambient_colour.h"
#include "menus/curved_world.h"
#include "menus/tutorial.h"
#include "online/leaderboard.h"
#include "platform/anim/animator.h"
#include "platform/core/engine.h"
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
#include "run/level_speed.h"
#include "run/main_player.h"
#include "run/pickups.h"
#include "run/revive.h"
#include "run/wheel_rig.h"
#include "scenes/look.h"
#include "scenes/run_hud.h"
#include "scenes/scenes.h"
#include "scenes/ui_builders.h"
#include "scenes/vehicle_models.h"

namespace kv {
namespace {

Renderer& addRenderer(GameObject& o, MeshRef mesh, MaterialRef material) {
    Renderer& r = o.addComponent<Renderer>();
    r.mesh = std::move(mesh);
    r.sharedMaterials = {std::move(material)};
    return r;
}

// The vehicle's animated frame: the driven vehicle's copy goes under it (VehicleSpawner), and its
// animator rolls it on lane changes and spins it through stunts.
GameObject& buildVehicleModel(Scene& s, GameObject& vehicle) {
    GameObject& model = s.createObject("VehicleModel", &vehicle);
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
    GameObject* platformLook;
    GameObject* gem;
    GameObject* laser;
    GameObject* ramp;
    GameObject* props;
};

TrackTemplates buildTrackTemplates(Scene& s, float laneWidth) {
    GameObject& root = s.createObject("TrackTemplates");
    root.setActive(false);

    // A platform tile: the deck, with a bright edge stripe so lanes read at speed.
    GameObject& tile = s.createObject("PlatformLook", &root);
    GameObject& deck = s.createObject("Deck", &tile);
    deck.setLocalPosition({0.0f, -1.0f, 0.0f});
    deck.setLocalScale({laneWidth * 0.96f, 2.0f, 10.0f});
    addRenderer(deck, meshes::box(), look::curved(look::Track, "Deck", {0.32f, 0.34f, 0.42f, 1.0f}));
    const MaterialRef edge = look::curved(look::Glow, "Edge", {0.2f, 0.85f, 1.0f, 1.0f});
    for (float side : {-1.0f, 1.0f}) {
        GameObject& stripe = s.createObject("Edge", &tile);
        stripe.setLocalPosition({side * laneWidth * 0.46f, 0.03f, 0.0f});
        stripe.setLocalScale({0.18f, 0.06f, 10.0f});
        addRenderer(stripe, meshes::box(), edge);
    }

    GameObject& gem = s.createObject("Gem", &root);
    gem.tag = "Gems";
    gem.setLocalScale(glm::vec3(0.8f));
    gem.addComponent<Collectable>();
    addRenderer(gem, meshes::gem(), look::curved(look::Pickup, "Gem", {0.3f, 1.0f, 0.8f, 1.0f}));
    BoxCollider& gemBox = gem.addComponent<BoxCollider>();
    gemBox.isTrigger = true;
    gemBox.size = glm::vec3(1.2f);

    GameObject& laser = s.createObject("Laser", &root);
    laser.tag = "laser";
    BoxCollider& beam = laser.addComponent<BoxCollider>();
    beam.isTrigger = true;
    beam.size = {laneWidth * 0.9f, 1.2f, 0.4f};
    beam.center = {0.0f, 0.9f, 0.0f};
    GameObject& beamLook = s.createObject("Beam", &laser);
    beamLook.setLocalPosition({0.0f, 0.9f, 0.0f});
    beamLook.setLocalScale({laneWidth * 0.9f, 0.35f, 0.25f});
    addRenderer(beamLook, meshes::box(), look::curved(look::Glow, "Laser", {1.0f, 0.1f, 0.15f, 1.0f}));
    for (float side : {-1.0f, 1.0f}) {
        GameObject& post = s.createObject("Post", &laser);
        post.setLocalPosition({side * laneWidth * 0.47f, 0.75f, 0.0f});
        post.setLocalScale({0.3f, 1.5f, 0.3f});
        addRenderer(post, meshes::box(), look::curved(look::Track, "LaserPost", {0.3f, 0.3f, 0.35f, 1.0f}));
    }

    GameObject& ramp = s.createObject("Ramp", &root);
    ramp.tag = "Boost";
    ramp.addComponent<Booster>();
    BoxCollider& rampBox = ramp.addComponent<BoxCollider>();
    rampBox.isTrigger = true;
    rampBox.size = {laneWidth * 0.8f, 1.0f, 4.0f};
    rampBox.center = {0.0f, 0.5f, 0.0f};
    GameObject& slope = s.createObject("Slope", &ramp);
    slope.setLocalScale({laneWidth * 0.8f, 1.2f, 4.0f});
    addRenderer(slope, meshes::wedge(), look::curved(look::Track, "Ramp", {1.0f, 0.85f, 0.2f, 1.0f}));

    GameObject& propSet = s.createObject("Props", &root);
    Props& props = propSet.addComponent<Props>();
    struct PropLook {
        const char* name;
        glm::vec3 scale;
        Color color;
    };
    const PropLook looks[] = {{"Tower", {3.0f, 18.0f, 3.0f}, {0.55f, 0.5f, 0.7f, 1.0f}},
                              {"Pylon", {1.2f, 9.0f, 1.2f}, {0.8f, 0.8f, 0.85f, 1.0f}},
                              {"Block", {5.0f, 5.0f, 5.0f}, {0.4f, 0.6f, 0.5f, 1.0f}}};
    for (const PropLook& l : looks) {
        GameObject& prop = s.createObject(l.name, &propSet);
        prop.setActive(false);
        prop.setLocalPosition({0.0f, l.scale.y * 0.5f - 2.0f, 0.0f});
        prop.setLocalScale(l.scale);
        addRenderer(prop, meshes::box(), look::curved(look::Track, l.name, l.color));
        // The scenery takes the ambient colour, so the world's mood reaches the track's sides.
        if (&l == &looks[0]) prop.addComponent<ColorChangeObjects>();
        props.props.push_back(prop);
    }
    return {&tile, &gem, &laser, &ramp, &propSet};
}

}  // namespace

void buildRunScene(Scene& s) {
    auto& physics = s.system<PhysicsWorld>();
    physics.setGravity({0.0f, -9.81f, 0.0f});

    GameObject& services = s.createObject("Services");
    Cash& cash = services.addComponent<Cash>();
    services.addComponent<AdsManager>();

    const RunHud hud = buildRunHud(s, cash);
    BoostUI& boostUI = *hud.boostUI;
    CanvasController& canvasController = *hud.canvasController;
    TextLabel& distanceLabel = *hud.distanceLabel;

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
    GameObject& model = buildVehicleModel(s, vehicle);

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
    ParticleSystem& death = deathObject.addComponent<ParticleSystem>();
    death.burstCount = 60;
    death.color = {1.0f, 0.5f, 0.15f, 1.0f};
    death.startSize = 0.45f;
    death.startSpeed = 9.0f;
    death.coneAngle = 180.0f;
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
    player.wrapParticles = wrap;
    player.gemHitParticles = gemHit;
    player.deathParticles = death;
    player.cash = cash;

    // --- camera
    GameObject& camera = s.createObject("Main Camera");
    camera.setLocalPosition({0.0f, 4.0f, -10.0f});
    camera.setLocalEulerAngles({12.0f, 0.0f, 0.0f});
    Camera& lens = camera.addComponent<Camera>();
    lens.fieldOfView = 65.0f;
    CameraShaker& shaker = camera.addComponent<CameraShaker>();
    CameraFollow& follow = camera.addComponent<CameraFollow>();
    follow.player = vehicle;
    follow.camera = lens;
    // Scene values: quick enough that the camera keeps the vehicle close from the start.
    follow.smoothSpeed = 4.0f;
    follow.rotationSpeed = 4.0f;
    follow.offset = {0.0f, 3.0f, -4.0f};
    follow.followDistance = 4.0f;
    follow.rotationOffset = {0.0f, -0.7f, 0.0f};  // a little down the track, so hazards show early
    GameObject& gemTarget = s.createObject("UIGem", &camera);
    gemTarget.setLocalPosition({7.6f, 4.4f, 8.0f});  // where the gem counter sits on screen
    player.UIGem = gemTarget;

    // --- run speed and distance
    GameObject& level = s.createObject("Level");
    LevelSpeed& levelSpeed = level.addComponent<LevelSpeed>();
    levelSpeed.runner = player;
    levelSpeed.camera = follow;
    levelSpeed.changeOfSpeedRate = 0.3f;
    levelSpeed.runnerMaxRotationSpeed = 80.0f;
    levelSpeed.cameraMaxSpeed = 9.0f;
    player.levelSpeed = levelSpeed;
    Distance& distance = level.addComponent<Distance>();
    distance.mainPlayer = player;
    distance.distance = distanceLabel;
    CameraEffects& cameraEffects = camera.addComponent<CameraEffects>();
    cameraEffects.levelSpeed = levelSpeed;
    cameraEffects.shaker = shaker;
    wireRunScreens(s, hud, player, cash, distance);

    // --- the world's colour and bend
    GameObject& sun = s.createObject("Sun");
    sun.setLocalEulerAngles({50.0f, -30.0f, 0.0f});
    Light& light = sun.addComponent<Light>();
    RenderWorld& world = s.system<RenderWorld>();
    world.skyMaterial = look::skyMaterial({0.95f, 0.7f, 0.55f, 1.0f}, {0.25f, 0.35f, 0.75f, 1.0f});
    GameObject& ambient = s.createObject("AmbientColour");
    BackgroundColorLerp& colours = ambient.addComponent<BackgroundColorLerp>();
    colours.skyboxMaterial = world.skyMaterial;
    colours.light = light;
    colours.lerpSpeed = 0.08f;
    colours.newColor = {0.25f, 0.35f, 0.75f, 1.0f};
    colours.targetColors = {{0.55f, 0.3f, 0.75f, 1.0f},
                            {0.9f, 0.45f, 0.35f, 1.0f},
                            {0.2f, 0.6f, 0.7f, 1.0f},
                            {0.25f, 0.35f, 0.75f, 1.0f}};
    follow.colorChange = colours;
    GlobalCurvedShaderController& bend = ambient.addComponent<GlobalCurvedShaderController>();
    bend.curvedShader = look::curvedShaders();
    bend.rotationValue = 0.0009f;
    world.fogStart = 90.0f;
    world.fogEnd = 420.0f;

    // --- the endless track
    const TrackTemplates templates = buildTrackTemplates(s, runner.laneWidth);
    LevelGenerator& generator = level.addComponent<LevelGenerator>();
    generator.runner = vehicle;
    generator.gemTemplate = *templates.gem;
    generator.laserTemplate = *templates.laser;
    generator.rampTemplate = *templates.ramp;
    generator.propsTemplate = *templates.props;
    generator.platformLookTemplate = *templates.platformLook;
    generator.groundLayer = groundLayer;

    // The driven vehicle: its copy under the model frame, its wheel rig to the controller, its stored
    // stats to the run. The spawner starts first, so the upgrade model reads the driven vehicle.
    GameObject& garage = s.createObject("Garage");
    VehicleSpawner& spawner = garage.addComponent<VehicleSpawner>();
    for (GameObject* t : buildVehicleTemplates(s)) spawner.vehicles.push_back(t);
    spawner.instantiatePoint = model;
    spawner.mainPlayer = player;
    VehicleUpgrades& upgrades = garage.addComponent<VehicleUpgrades>();
    upgrades.vehicleSpawner = spawner;
    upgrades.mainPlayer = player;
    upgrades.vehicleBaseStats = &gameVehicleData().baseStats;
    upgrades.upgradeRates = &gameVehicleData().upgradeRates;
    upgrades.cash = cash;
    spawner.vehicleUpgrades = upgrades;

    buildRunTutorial(s);
    bindClicks(s, addSound(s, 2));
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
    // The vehicle's stats as the run applies them (the starting charge is boostCharge at the start).
    run["topSpeed"] = player->levelSpeed ? player->levelSpeed->runnerMaxSpeed : 0.0f;
    run["laneSwitchSpeed"] = player->runner ? player->runner->laneSwitchSpeed : 0.0f;
    run["hoverStrength"] = player->hoverStrength;
    ReviveUI* revive = scene.findComponent<ReviveUI>();
    run["reviveOffered"] = revive && revive->gameObject().activeInHierarchy();
    run["requiredGemsForRevive"] = revive ? revive->requiredGemsForRevive : 0;
    LeaderBoardController* board = scene.findComponent<LeaderBoardController>();
    run["leaderboardShown"] = board && board->gameObject().activeInHierarchy();
    VehicleSpawner* spawner = scene.findComponent<VehicleSpawner>();
    run["vehicle"] = spawner ? spawner->vehicleName(spawner->currentVehicle) : "";
    Tutorial* tutorial = scene.findComponent<Tutorial>();
    run["tutorialShown"] = tutorial && tutorial->shown();
    dump["run"] = std::move(run);
}

}  // namespace kv
