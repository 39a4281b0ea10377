/*
 * Ties text names to members of the run's components, so that their settings can be reached by
 * name. registerRunFields does this in one pass, one chain per component type, with a range given
 * beside numeric settings. No component instance is touched during that pass; the two groundLayer
 * lambdas work on one only when the property is read or written. They go through layersOf and
 * maskOf, because the member is a packed mask while the field is a list of layer numbers.
 */
#include "run/run_fields.h"

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "menus/ambient_colour.h"
#include "platform/core/component_fields.h"
#include "platform/physics/physics.h"
#include "platform/render/particles.h"
#include "platform/render/render.h"
#include "platform/shake/camera_shaker.h"
#include "platform/ui/controls.h"
#include "run/boost_ui.h"
#include "run/camera_effects.h"
#include "run/camera_follow.h"
#include "run/camera_framing.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "run/pause_menu.h"
#include "run/pickups.h"
#include "run/revive.h"
#include "run/run_result.h"

namespace kv {
namespace {

constexpr FieldRange speeds{0, 10000};  // world units per second
// Shared by CameraFollow's two speeds and LevelSpeed's changeOfSpeedRate, so a new limit reaches
// both components.
constexpr FieldRange rates{0, 1000};    // easings and rates per second
constexpr FieldRange seconds{0, 3600};

// A layer mask as the layers' numbers: [8] is the ground's.
std::vector<int> layersOf(LayerMask mask) {
    std::vector<int> layers;
    // Going from the low bit up gives an ascending list without repeats: mask 264 (256 + 8)
    // becomes [3, 8], and mask 0 an empty list.
    for (int i = 0; i < 32; ++i)
        if (mask & (LayerMask{1} << i)) layers.push_back(i);
    return layers;
}
// The inverse of layersOf. Order and repeats do not matter, since each number only sets its bit:
// [8, 3, 8] gives 264 and reads back as [3, 8]. Numbers must be 0 to 31, the range declared with
// groundLayer, because a shift by a negative amount or by the type's full width is undefined.
LayerMask maskOf(const std::vector<int>& layers) {
    LayerMask mask = 0;
    // LayerMask{1} keeps the shift in the mask's own type; a plain 1 would be a signed int, whose
    // bit 31 is the sign.
    for (int i : layers) mask |= LayerMask{1} << i;
    return mask;
}

}  // namespace

void registerRunFields() {
    // State that the run itself changes, such as alive, speed, deaths and runGems, is not
    // registered. The {0, 31} of groundLayer bounds the layer numbers, not the mask: layer 8 alone
    // is already mask 256.
    fieldsOf<MainPlayer>("MainPlayer")
        .field("boost", &MainPlayer::boost, {0, 100})
        .field("boostDuration", &MainPlayer::boostDuration, seconds)
        .field("playerBody", &MainPlayer::playerBody)
        .field("canvasController", &MainPlayer::canvasController)
        .field("levelSpeed", &MainPlayer::levelSpeed)
        .field("boostUI", &MainPlayer::boostUI)
        .property<std::vector<int>>(
            "groundLayer", [](const MainPlayer& p) { return layersOf(p.groundLayer); },
            [](MainPlayer& p, const std::vector<int>& layers) { p.groundLayer = maskOf(layers); }, {0, 31})
        .field("raycastDistance", &MainPlayer::raycastDistance, {0, 1000})
        .field("wrapParticles", &MainPlayer::wrapParticles)
        .field("gemHitParticles", &MainPlayer::gemHitParticles)
        .field("deathParticles", &MainPlayer::deathParticles)
        .field("UIGem", &MainPlayer::UIGem)
        .field("cash", &MainPlayer::cash)
        .field("hoverStrength", &MainPlayer::hoverStrength, {0, 1000});
    fieldsOf<BoostUI>("BoostUI").field("boostSlider", &BoostUI::boostSlider);
    // The references may stay empty: without pauseButton, update does nothing, and pauseOffered
    // skips empty entries of coveringScreens.
    fieldsOf<PauseMenu>("PauseMenu")
        .field("pausePanel", &PauseMenu::pausePanel)
        .field("pauseButton", &PauseMenu::pauseButton)
        .field("player", &PauseMenu::player)
        .field("coveringScreens", &PauseMenu::coveringScreens);
    fieldsOf<CanvasController>("CanvasController").field("reviveCanvas", &CanvasController::reviveCanvas);
    fieldsOf<CameraFollow>("CameraFollow")
        .field("player", &CameraFollow::player)
        .field("camera", &CameraFollow::camera)
        .field("colorChange", &CameraFollow::colorChange)
        .field("followDistance", &CameraFollow::followDistance, {0, 1000})
        .field("smoothSpeed", &CameraFollow::smoothSpeed, rates)
        .field("rotationSpeed", &CameraFollow::rotationSpeed, rates)
        .field("offset", &CameraFollow::offset)
        .field("rotationOffset", &CameraFollow::rotationOffset)
        .field("startCamera", &CameraFollow::startCamera)
        .field("startDelay", &CameraFollow::startDelay, seconds);
    // The aspects start at 0.01 to keep zero out. The view angles stop short of 0 and 180 degrees,
    // because a perspective view depends on the tangent of half the angle, which has no finite
    // value at 90.
    fieldsOf<CameraFraming>("CameraFraming")
        .field("follow", &CameraFraming::follow)
        .field("camera", &CameraFraming::camera)
        .field("wideAspect", &CameraFraming::wideAspect, {0.01, 100})
        .field("tallAspect", &CameraFraming::tallAspect, {0.01, 100})
        .field("wideOffset", &CameraFraming::wideOffset)
        .field("tallOffset", &CameraFraming::tallOffset)
        .field("wideRotationOffset", &CameraFraming::wideRotationOffset)
        .field("tallRotationOffset", &CameraFraming::tallRotationOffset)
        .field("wideHorizontalFov", &CameraFraming::wideHorizontalFov, {1, 179})
        .field("tallHorizontalFov", &CameraFraming::tallHorizontalFov, {1, 179});
    fieldsOf<CameraEffects>("CameraEffects")
        .field("levelSpeed", &CameraEffects::levelSpeed)
        .field("shaker", &CameraEffects::shaker)
        .field("magn", &CameraEffects::magn, {0, 1000})
        .field("fadeIn", &CameraEffects::fadeIn, seconds);
    fieldsOf<LevelSpeed>("LevelSpeed")
        .field("runner", &LevelSpeed::runner)
        .field("camera", &LevelSpeed::camera)
        .field("changeOfSpeedRate", &LevelSpeed::changeOfSpeedRate, rates)
        .field("runnerMaxSpeed", &LevelSpeed::runnerMaxSpeed, speeds)
        .field("runnerMaxRotationSpeed", &LevelSpeed::runnerMaxRotationSpeed, speeds)
        .field("cameraMaxSpeed", &LevelSpeed::cameraMaxSpeed, speeds);
    fieldsOf<Distance>("Distance")
        .field("mainPlayer", &Distance::mainPlayer)
        .field("distance", &Distance::distance);
    // reviveCounterImage is the countdown itself, not just its picture: update takes deltaTime() /
    // 5 off its fill, so a full image lasts 5 seconds, and without one the offer never runs out by
    // itself. The price and respawnCount are not registered, as CheckGems works them out at each
    // showing: 50 gems, then 100, then 150.
    fieldsOf<ReviveUI>("ReviveUI")
        .field("adsButton", &ReviveUI::adsButton)
        .field("gemsButton", &ReviveUI::gemsButton)
        .field("gemsCount", &ReviveUI::gemsCount)
        .field("reviveCounterImage", &ReviveUI::reviveCounterImage)
        .field("revive", &ReviveUI::revive)
        .field("leaderboardUI", &ReviveUI::leaderboardUI);
    // Revive and ReviveUI point at each other, and both links matter. RevivePlayer reads the price
    // through reviveUI and charges 0 without it; EndOffer reaches the player through ReviveUI's
    // revive to see whether the vehicle is already back.
    fieldsOf<Revive>("Revive")
        .field("mainPlayer", &Revive::mainPlayer)
        .field("reviveUI", &Revive::reviveUI)
        .field("cash", &Revive::cash)
        .field("adsManager", &Revive::adsManager);
    fieldsOf<RunResult>("RunResult")
        .field("distance", &RunResult::distance)
        .field("mainPlayer", &RunResult::mainPlayer)
        .field("bestText", &RunResult::bestText)
        .field("runGemsText", &RunResult::runGemsText);
    fieldsOf<CanvasFade>("CanvasFade")
        .field("group", &CanvasFade::group)
        .field("duration", &CanvasFade::duration, seconds)
        .field("minAlpha", &CanvasFade::minAlpha, unitRange);
}

}  // namespace kv
