#pragma once
// The run's screens: the heads-up display, the revive offer and the end-of-run panel.
#include "platform/core/scene.h"

namespace kv {

class BoostUI;
class CanvasController;
class Cash;
class Distance;
class MainPlayer;
class TextLabel;

struct RunHud {
    GameObject* root = nullptr;
    TextLabel* distanceLabel = nullptr;
    BoostUI* boostUI = nullptr;
    CanvasController* canvasController = nullptr;
    GameObject* reviveCanvas = nullptr;
    GameObject* leaderboard = nullptr;
};

// The display, with the wallet's gem label wired to `cash`.
RunHud buildRunHud(Scene& s, Cash& cash);
// Wires the revive offer and the end panel to the run's components once they exist.
void wireRunScreens(Scene& s, const RunHud& hud, MainPlayer& player, Cash& cash, Distance& distance);

// The tutorial overlay: how to drive, shown with time slowed until its control is pressed once.
void buildRunTutorial(Scene& s);

}  // namespace kv
