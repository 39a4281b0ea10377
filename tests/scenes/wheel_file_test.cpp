// The wheel's sections as the menu builds them from scenes/wheel.json: each is a clone of the file's
// section template, drawn with its kind's prize look from the file (picture, size, colour, and a text
// that stands for the amount), so a designer changes how a kind of prize looks in the file alone.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/assets.h"
#include "platform/ui/controls.h"
#include "rewards/wheel_manager.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "support/run_game.h"
#include "support/scene_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class WheelFileTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        registerGameScenes(engine);
    }
    void TearDown() override {
        setAssetDir({});
        EngineFixture::TearDown();
    }
};

TEST_F(WheelFileTest, EachSectionShowsItsKindsPrizeLookFromTheFile) {
    // A copy whose looks differ from the shipped ones: the gem drawn as a gear, the vehicle's text changed.
    const fs::path assets = test::freshDir("assets");
    fs::copy(test::shippedAssets(), assets, fs::copy_options::recursive);
    json doc = test::readJson(assets / "scenes" / "wheel.json");
    json& looks = *test::findObject(doc["objects"], "PrizeLooks");
    (*test::findObject(looks["children"], "Gem"))["components"][0]["picture"] = "gear";
    (*test::findObject(looks["children"], "Vehicle"))["components"][1]["text"] = "A CAR!";
    std::ofstream(assets / "scenes" / "wheel.json", std::ios::trunc) << doc.dump(2);

    for (const fs::path& dir : {test::shippedAssets(), assets}) {
        SCOPED_TRACE(dir.string());
        setAssetDir(dir);
        engine.loadScene(0);
        frames(2);  // the load, then the first frame
        json file = test::readJson(dir / "scenes" / "wheel.json");
        const json& kinds = (*test::findObject(file["objects"], "PrizeLooks"))["children"];
        WheelManager* wheel = engine.scene().findComponent<WheelManager>(true);
        ASSERT_TRUE(wheel);
        ASSERT_FALSE(wheel->wheelItems.empty());
        for (const WheelItem& item : wheel->wheelItems) {
            const std::string kind(itemTypeName(item.itemType));
            SCOPED_TRACE(item.itemObject->name + ", " + kind);
            const json* look = nullptr;
            for (const json& k : kinds)
                if (k["name"] == kind) look = &k;
            ASSERT_TRUE(look);
            GameObject* prize = item.itemObject->findChild("Prize");
            ASSERT_TRUE(prize);
            const Image& icon = *prize->getComponent<Image>();
            const TextLabel& amount = *prize->findChild("amount")->getComponent<TextLabel>();
            const json& image = (*look)["components"][0];
            EXPECT_EQ(icon.picture, image.value("picture", ""));
            EXPECT_EQ(icon.rect.size, glm::vec2(image["rect"]["size"][0], image["rect"]["size"][1]));
            EXPECT_EQ(icon.color,
                      glm::vec4(image["color"][0], image["color"][1], image["color"][2], image["color"][3]));
            const bool hasText = (*look)["components"].size() > 1;
            EXPECT_EQ(amount.text, hasText ? (*look)["components"][1]["text"].get<std::string>()
                                           : item.prefix + std::to_string(item.itemValue) + item.affix);
        }
    }
}

}  // namespace
}  // namespace kv
