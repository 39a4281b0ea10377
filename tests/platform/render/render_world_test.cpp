// The scene's list of active renderers, which every per-frame pass over renderers walks: after
// renderers leave and come back in any order (a recycled track piece leaves whole and comes back),
// it holds exactly the active ones, in the order they last became active.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/render/render.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

using RenderWorldTest = test::EngineFixture;

TEST_F(RenderWorldTest, TheActiveListFollowsLeavingAndReturningRenderersInActivationOrder) {
    std::vector<Renderer*> all;
    GameObject* piece = nullptr;
    Scene& s = load([&](Scene& s) {
        piece = &s.createObject("piece");
        for (int i = 0; i < 12; ++i) {
            GameObject& o = s.createObject("r" + std::to_string(i), i < 6 ? piece : nullptr);
            all.push_back(&o.addComponent<Renderer>());
        }
    });
    RenderWorld& world = s.system<RenderWorld>();
    EXPECT_EQ(world.activeRenderers(), all);

    std::vector<Renderer*> expected;
    // The piece leaves whole with one of the others; one more is disabled and enabled again between
    // two reads of the list, and the piece comes back.
    piece->setActive(false);
    all[9]->setEnabled(false);
    for (int i : {6, 7, 8, 10, 11}) expected.push_back(all[static_cast<std::size_t>(i)]);
    EXPECT_EQ(world.activeRenderers(), expected);
    const std::uint64_t before = world.activations();
    all[7]->setEnabled(false);
    all[7]->setEnabled(true);
    piece->setActive(true);
    expected = {all[6], all[8], all[10], all[11], all[7]};
    for (int i = 0; i < 6; ++i) expected.push_back(all[static_cast<std::size_t>(i)]);
    EXPECT_EQ(world.activeRenderers(), expected);
    EXPECT_EQ(world.activations(), before + 7);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i]->activation() > before, i >= 4)
            << "renderer " << expected[i]->gameObject().name;
        if (i > 0) {
            EXPECT_GT(expected[i]->activation(), expected[i - 1]->activation());
        }
    }

    // Destroyed ones leave the list at the end of the frame; a new one joins at the end.
    s.destroy(all[8]->gameObject());
    Renderer& added = s.createObject("added").addComponent<Renderer>();
    frame();
    expected.erase(expected.begin() + 1);
    expected.push_back(&added);
    EXPECT_EQ(world.activeRenderers(), expected);
}

}  // namespace
}  // namespace kv
