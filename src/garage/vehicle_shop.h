#pragma once
// Ownership of vehicles, their purchase for gems, and the garage controls that follow ownership: an
// owned vehicle can be driven, one not owned is shown locked, as a black silhouette, with its price.
//
// A vehicle named N is owned exactly when the store holds "Bought" under N followed by ":". Nothing
// removes that marker once written.
#include <string>
#include <string_view>

#include "platform/core/event.h"
#include "platform/core/scene_object.h"

namespace kv {

class Cash;
class VehicleSpawnedUI;
class VehicleSpawner;
struct VehicleBaseStats;

// The vehicle offered through advertisements instead of for gems.
inline constexpr std::string_view adOfferVehicleName = "Vedo roz Uvevi";

// The store key of a vehicle's ownership marker, and the marker itself.
inline std::string ownershipKey(std::string_view vehicleName) {
    return std::string(vehicleName) + ":";
}
inline constexpr std::string_view boughtMarker = "Bought";

// Makes a vehicle owned without a purchase (the reward wheel's vehicle prize): writes its marker and
// tells the garage, which shows the vehicle owned at once if it is on show.
void grantVehicle(std::string_view vehicleName);

class VehicleShop : public ComponentOf<VehicleShop> {
public:
    // How long after a browse press the tint is set again, in game seconds: after the new copy is
    // placed.
    static constexpr float lockColorDelay = 0.4f;

    const VehicleBaseStats* vehicleBaseStats = nullptr;
    Ref<VehicleSpawner> vehicleSpawner;
    Ref<VehicleSpawnedUI> vehicleSpawnedUI;
    Ref<GameObject> StartButton;
    Ref<GameObject> BuyButton;
    Ref<GameObject> AdButton;
    Ref<GameObject> Bar;
    Ref<Cash> gem;
    // Tells a player who presses BUY without the gems why nothing was bought; the menu listens and
    // shows the text in its popup (the garage sits below the menus and names none of them).
    Event<const std::string&> OnMessage;

    // Raised by grantVehicle with the vehicle's name, after its marker is stored. Class-wide, as
    // whatever grants the vehicle need not know the garage; a destroyed shop is skipped.
    static inline Event<const std::string&> OnVehicleGranted;

    void awake() override;

    static bool VehicleBought(std::string_view vehicleName);
    // Buys the vehicle on show. The buy button's action; the first-start grant and the advertisement
    // offer call it too, for whatever vehicle is on show then.
    void Buy();
    void BuyVehicle(const std::string& vehicleName, int ID);
    void CheckVehicleBought(const std::string& vehicleName, int ID);
    // White for an owned vehicle on show, black for one not owned, on the material every copy of its
    // template shares.
    void LockColor();

private:
    int priceOf(int ID) const;
    void vehicleGranted(const std::string& vehicleName);
};

}  // namespace kv
