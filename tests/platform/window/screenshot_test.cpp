// Screenshots must open in any viewer (read back by libpng, checksums and all) and a new shot must
// never replace an older one, whichever session or process took it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "platform/window/screenshot.h"
#include "support/png.h"
#include "support/run_game.h"

namespace kv {
namespace {

std::vector<std::uint8_t> pattern(glm::ivec2 size) {
    // The cast comes before the multiplication, so the byte count is worked out in size_t rather
    // than in int.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size.x) * size.y * 4);
    // i * 37 alone would repeat every 256 bytes once cut to a byte; adding i / 7 shifts each
    // repeat, so a misplaced row shows. For i = 7 the sum is 260, stored as 4.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    return rgba;
}

TEST(ScreenshotTest, LibpngReadsBackEveryPixel) {
    const auto dir = test::freshDir("png");
    // Odd sizes catch row-stride mistakes; the pattern runs through every value of every channel,
    // alpha included.
    for (const glm::ivec2 size : {glm::ivec2(1, 1), glm::ivec2(37, 23), glm::ivec2(640, 3)}) {
        const auto file = dir / ("shot-" + std::to_string(size.x) + ".png");
        const auto rgba = pattern(size);
        std::string error;
        ASSERT_TRUE(writePng(file, rgba, size, error)) << error;
        const test::Image img = test::readPng(file, error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(img.width, size.x);
        EXPECT_EQ(img.height, size.y);
        EXPECT_TRUE(img.rgba == rgba) << "pixels differ at " << size.x << "x" << size.y;
    }
}

TEST(ScreenshotTest, BadImagesAndUnwritablePathsAreRefusedWithAReason) {
    const auto dir = test::freshDir("png-bad");
    std::string error;
    // Ten bytes cannot fill the image: 2 x 2 pixels of four channels need 16.
    EXPECT_FALSE(writePng(dir / "a.png", std::vector<std::uint8_t>(10), {2, 2}, error));
    EXPECT_FALSE(error.empty());
    // Emptied so that the next refusal has to supply its own reason instead of passing on the last
    // one's.
    error.clear();
    // The image is valid this time, so the refusal comes from the folder, which nobody has
    // created; the reason must name the path.
    EXPECT_FALSE(writePng(dir / "missing" / "a.png", pattern({2, 2}), {2, 2}, error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    // The refusal of the short buffer must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
}

TEST(ScreenshotTest, NumberingFollowsEarlierShotsAndNeverOverwrites) {
    const auto dir = test::freshDir("shots");
    std::string error;
    // An empty folder starts at 1. The claim also creates the file, which is how the later claims
    // see the number as taken.
    EXPECT_EQ(claimNumberedPng(dir, "screenshot", error), dir / "screenshot-1.png") << error;
    // An earlier session's shots, one deleted in between, and names that only look alike.
    std::ofstream(dir / "screenshot-7.png") << "older shot";
    // If the look-alikes counted, 90 or 50 would push the next number to 91 or 51; the 8 below
    // shows that they are ignored.
    for (const char* other :
         {"screenshot-x.png", "screenshot-90.png.bak", "screenshot--3.png", "shot-50.png"})
        std::ofstream(dir / other) << "";
    // One more than the highest number, 7 + 1, and not the free 2: a gap left by a deleted shot is
    // not filled.
    EXPECT_EQ(claimNumberedPng(dir, "screenshot", error), dir / "screenshot-8.png") << error;
    EXPECT_EQ(claimNumberedPng(dir, "screenshot", error), dir / "screenshot-9.png")
        << "a claimed name is taken even before the image is in it";
    std::ifstream older(dir / "screenshot-7.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older shot");
}

TEST(ScreenshotTest, ClaimsRacingForTheSameFolderGetDistinctNames) {
    const auto dir = test::freshDir("shots-race");
    constexpr int kThreads = 6, kEach = 8;
    // One list for each thread, all made before the threads start. Each thread appends to its own
    // list and the outer vector does not grow, so no lock is needed.
    std::vector<std::vector<std::filesystem::path>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::string error;
            for (int i = 0; i < kEach; ++i)
                if (auto file = claimNumberedPng(dir, "screenshot", error)) got[t].push_back(*file);
        });
    for (auto& t : threads) t.join();
    std::set<std::filesystem::path> names;
    for (const auto& list : got) names.insert(list.begin(), list.end());
    // 6 x 8 = 48 names. The set drops duplicates and failed claims add nothing, so either fault
    // makes it smaller.
    EXPECT_EQ(names.size(), std::size_t{kThreads * kEach});
}

TEST(ScreenshotTest, AMissingFolderIsAnErrorNotAShot) {
    std::string error;
    // freshDir supplies the parent, but "nowhere" inside it is not there, and the claim must not
    // create it.
    EXPECT_FALSE(claimNumberedPng(test::freshDir("gone") / "nowhere", "screenshot", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kv
