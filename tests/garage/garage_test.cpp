// The garage in the real menu scene: browsing, the driven vehicle, buying, the silhouette and the
// first-start grant.
#include <gtest/gtest.h>

#include "garage/garage_fixture.h"
#include "platform/core/log.h"

namespace kv {
namespace {

using GarageTest = test::GarageFixture;

// Plays the menu scene inside the test process: a test stores what the player has, opens the
// garage, presses buttons by name and reads the components back. Storing comes before openGarage,
// because start-up reads the balances, the ownership and the driven vehicle. A press changes the
// buttons, the tint and the driven vehicle at once, but the model on show only after the camera's
// move, so tests wait before they look at the copy. White is the tint of an owned vehicle and
// black that of a locked one.
const Color white(1, 1, 1, 1), black(0, 0, 0, 1);

// Nothing is stored beforehand, so FirstTime is missing and the grant runs: 1000 gems and 10
// gears, with the starter's price taken from the gems in the same start-up.
TEST_F(GarageTest, FirstStartGrantsGemsAndGearsAndBuysTheVehicleOnShowOnce) {
    openGarage();
    const int starterPrice = priceOf(0);
    ASSERT_LE(starterPrice, 1000) << "the grant must be able to buy the starter";
    EXPECT_EQ(cash->gem(), 1000 - starterPrice);
    EXPECT_EQ(cash->gear(), 10);
    EXPECT_EQ(settings().getInt("FirstTime"), 1);
    EXPECT_TRUE(VehicleShop::VehicleBought(vehicleNames()[0]));
    EXPECT_EQ(spawner->selectedVehicle(), 0);
    EXPECT_TRUE(shown("StartButton"));
    EXPECT_FALSE(shown("BuyButton"));
    EXPECT_FALSE(shown("lockImage"));
    EXPECT_EQ(tintOf(0), white);
    EXPECT_FALSE(spawner->vehicleSpawnedUI->leftButton->interactable);
    EXPECT_TRUE(spawner->vehicleSpawnedUI->rightButton->interactable);
    EXPECT_EQ(spawner->vehicleSpawnedUI->vehicleName(), vehicleNames()[0]);

    // The next start of the menu changes nothing.
    engine.loadScene(menuSceneIndex);
    frames(2);  // the load, then the new scene's start-up
    // Read from the settings and not through cash, because that pointer belongs to the scene just
    // replaced.
    EXPECT_EQ(settings().getInt("gem"), 1000 - starterPrice);
    EXPECT_EQ(settings().getInt("gear"), 10);
}

TEST_F(GarageTest, BrowsingShowsEachVehicleAndOnlyOwnedOnesBecomeTheDrivenVehicle) {
    returningPlayer(0, 0, {"Tollo Spark", "Vedo roz Uvevi"});
    openGarage();
    ASSERT_GE(spawner->vehicleCount(), 4);
    const int ad = indexOf("Vedo roz Uvevi");
    // The loop below presses until it reaches this index. As the last vehicle ignores further
    // presses, an index at or past the count would keep it going forever, and indexOf gives the
    // length of the list for a name it does not find.
    ASSERT_LT(ad, spawner->vehicleCount());

    press("rightButton");  // onto a vehicle not owned
    EXPECT_EQ(spawner->currentVehicle, 1);
    EXPECT_EQ(spawner->selectedVehicle(), 0) << "a vehicle not owned is shown, not driven";
    EXPECT_TRUE(shown("lockImage"));
    EXPECT_TRUE(shown("BuyButton"));
    EXPECT_FALSE(shown("StartButton"));
    EXPECT_FALSE(shown("Bar"));
    EXPECT_EQ(spawner->vehicleSpawnedUI->price(), std::to_string(priceOf(1)));
    EXPECT_EQ(tintOf(1), black) << "the copy about to be placed arrives dark";
    EXPECT_EQ(copyName(), vehicleNames()[0]) << "the model changes only after the camera's move";
    // The two waits bracket the change of model: the old one is still there at 0.2 s of game time
    // and the new one has arrived by 0.3 s.
    wait(0.2f);
    EXPECT_EQ(copyName(), vehicleNames()[0]);
    wait(0.1f);
    EXPECT_EQ(copyName(), vehicleNames()[1]);
    EXPECT_EQ(copies(), 1);

    while (spawner->currentVehicle < ad) press("rightButton");
    // The loop does not wait for any model change, which shows that the driven vehicle follows the
    // press itself.
    EXPECT_EQ(spawner->selectedVehicle(), ad) << "browsing onto an owned vehicle drives it";
    EXPECT_TRUE(shown("StartButton"));
    EXPECT_FALSE(shown("AdButton"));

    while (spawner->currentVehicle < spawner->vehicleCount() - 1) press("rightButton");
    EXPECT_FALSE(spawner->vehicleSpawnedUI->rightButton->interactable);
    EXPECT_TRUE(spawner->vehicleSpawnedUI->leftButton->interactable);
    // The result only says that a button of this name was found. Whether the press did anything
    // shows in currentVehicle.
    EXPECT_TRUE(clickButtonNamed(engine, "rightButton")) << "the button is there";
    EXPECT_EQ(spawner->currentVehicle, spawner->vehicleCount() - 1) << "but a disabled end ignores the press";
}

// A single frame between presses is far shorter than the camera's move, so several model changes
// are asked for before the first could be done. Only the last may leave a copy.
TEST_F(GarageTest, QuickPressesLeaveExactlyOneCopyOfTheLastVehicle) {
    returningPlayer(0, 0);
    openGarage();
    const int last = spawner->vehicleCount() - 1;
    for (int i = 0; i < last; ++i) {
        press("rightButton");
        frame();
    }
    // Longer than the 0.3 s in which a single change is done, counted from the last press.
    wait(0.4f);
    EXPECT_EQ(copies(), 1);
    EXPECT_EQ(copyName(), vehicleNames()[static_cast<std::size_t>(last)]);
    EXPECT_EQ(spawner->currentVehicle, last);
}

TEST_F(GarageTest, TheOpeningVehicleIsTheDrivenOneAndABadStoredIndexFallsBackToTheFirst) {
    returningPlayer(0, 0);
    // Vehicle 3 is not marked as bought, yet the garage opens on it: the stored index alone
    // decides, and ownership is not asked.
    settings().setInt("selectedVehicle", 3);
    openGarage();
    EXPECT_EQ(spawner->currentVehicle, 3);
    EXPECT_EQ(copyName(), vehicleNames()[3]);
    EXPECT_FALSE(spawner->vehicleSpawnedUI->rightButton->interactable);

    LogCapture log;
    // Past the end of the list. The reload has to log it and open on vehicle 0 instead of using it
    // as an index.
    settings().setInt("selectedVehicle", 99);
    engine.loadScene(menuSceneIndex);
    frames(2);
    // The reload made new components, so the pointer from openGarage has to be looked up again.
    spawner = engine.scene().findComponent<VehicleSpawner>();
    EXPECT_EQ(spawner->currentVehicle, 0);
    EXPECT_TRUE(log.contains("stored vehicle 99 is not in the garage"));
}

TEST_F(GarageTest, BuyingTakesExactlyThePriceAndOneGemShortChangesNothing) {
    // Prices come from the catalogue and not from the scene, so they can be read before the garage
    // is open.
    returningPlayer(priceOf(1) - 1, 0);
    openGarage();
    press("rightButton");
    wait(0.5f);
    {
        // The inner block ends this capture before the next one starts, so the second purchase is
        // judged by its own messages.
        LogCapture log;
        press("BuyButton");
        EXPECT_TRUE(log.contains("Not Enough Cash"));
    }
    EXPECT_EQ(cash->gem(), priceOf(1) - 1);
    EXPECT_FALSE(settings().hasKey(ownershipKey(vehicleNames()[1])));
    EXPECT_EQ(spawner->selectedVehicle(), 0);
    EXPECT_TRUE(shown("BuyButton"));
    EXPECT_TRUE(shown("lockImage"));
    EXPECT_EQ(tintOf(1), black);

    // One gem brings the balance to exactly the price. The purchase must then succeed and leave 0,
    // so the comparison has to let equal amounts through.
    cash->Addgem(1);
    LogCapture log;
    press("BuyButton");
    EXPECT_TRUE(log.contains("Vehicle Bought"));
    EXPECT_EQ(cash->gem(), 0);
    EXPECT_EQ(cash->gemText->text, "0");
    EXPECT_TRUE(VehicleShop::VehicleBought(vehicleNames()[1]));
    EXPECT_EQ(spawner->selectedVehicle(), 1) << "the bought vehicle is driven";
    EXPECT_EQ(tintOf(1), white) << "its colours come back without a browse press";
    EXPECT_TRUE(shown("StartButton"));
    EXPECT_TRUE(shown("Bar"));
    EXPECT_FALSE(shown("BuyButton"));
    EXPECT_FALSE(shown("lockImage"));

    log.clear();
    // Called directly because BuyButton is hidden once the vehicle is owned.
    shop->Buy();  // as the advertisement reward would, on an owned vehicle
    EXPECT_TRUE(log.contains("What? Already bought mate"));
    EXPECT_EQ(cash->gem(), 0);
}

TEST_F(GarageTest, TheAdvertisedVehicleOffersItsAdButtonInsteadOfABuyButton) {
    // With gems to spare, the missing BuyButton cannot be put down to the price.
    returningPlayer(100000, 0);
    openGarage();
    const int ad = indexOf("Vedo roz Uvevi");
    while (spawner->currentVehicle < ad) press("rightButton");
    EXPECT_TRUE(shown("AdButton"));
    EXPECT_FALSE(shown("BuyButton"));
    EXPECT_TRUE(shown("lockImage"));
    Button* adButton = engine.scene().find("AdButton")->getComponent<Button>();
    EXPECT_TRUE(adButton->canClick()) << "it asks the ads manager for an advertisement";

    // Won on the wheel: the marker alone makes it an owned vehicle like any other.
    settings().setString(ownershipKey("Vedo roz Uvevi"), boughtMarker);
    // The marker went straight into the settings, past the shop. These calls make the garage look
    // again, so that the buttons and the tint agree with it.
    shop->CheckVehicleBought("Vedo roz Uvevi", ad);
    shop->LockColor();
    EXPECT_FALSE(shown("AdButton"));
    EXPECT_TRUE(shown("StartButton"));
    EXPECT_EQ(tintOf(ad), white);
}

}  // namespace
}  // namespace kv
