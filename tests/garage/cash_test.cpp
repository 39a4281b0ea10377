// The wallet: balances live only in the store, labels follow the property that wrote them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "garage/cash.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Checks that a Cash component keeps its balances in the settings store, under "gem" and "gear",
// and which labels each operation rewrites. A test builds one or two wallets while the scene
// loads, sets the stored balances directly, calls an operation, then reads back the store, the
// component and the label texts. The later tests push balances to the 32-bit limits, first through
// the component and then through movedBalance() with 64-bit amounts.
class CashTest : public test::EngineFixture {
protected:
    // Plain pointers to components created in the scene; the tests never delete them, and use them
    // only while that scene is loaded.
    struct Wallet {
        Cash* cash;
        TextLabel* gems;
        TextLabel* gears;
    };
    Wallet addWallet(Scene& s, const std::string& name) {
        GameObject& o = s.createObject(name);
        // The suffixes keep the objects of two wallets apart: "a" gives a, aGems and aGears.
        Wallet w{&o.addComponent<Cash>(), &s.createObject(name + "Gems").addComponent<TextLabel>(),
                 &s.createObject(name + "Gears").addComponent<TextLabel>()};
        // The labels are connected during loading, before a test runs its first frame.
        w.cash->gemText = *w.gems;
        w.cash->gearText = *w.gears;
        return w;
    }
};

TEST_F(CashTest, FreshInstallShowsZeroOnBothLabelsAfterStart) {
    Wallet w{};
    load([&](Scene& s) { w = addWallet(s, "a"); });
    frame();
    EXPECT_EQ(w.gems->text, "0");
    EXPECT_EQ(w.gears->text, "0");
    // The zeros must come from a default for the absent key, not from a stored 0.
    EXPECT_FALSE(settings().hasKey("gem")) << "reading a balance must not write it";
}

TEST_F(CashTest, OperationsStoreAndRefreshTheRightLabels) {
    struct Case {
        const char* name;
        int gem, gear;  // starting balances
        std::function<void(Cash&)> op;
        int wantGem, wantGear;
        const char* wantGemLabel;  // "stale" = the label keeps what it showed before
        const char* wantGearLabel;
    };
    // Three operations leave the other label alone: setGem, setGear and Addgem() without an
    // amount. The rest rewrite both, including Addgear() without an amount, so the two no-argument
    // forms differ.
    const Case cases[] = {
        {"Addgem(5) refreshes both", 10, 7, [](Cash& c) { c.Addgem(5); }, 15, 7, "15", "7"},
        {"Addgem() adds one, gem label only", 10, 7, [](Cash& c) { c.Addgem(); }, 11, 7, "11", "stale"},
        {"gem write touches only its label", 10, 7, [](Cash& c) { c.setGem(3); }, 3, 7, "3", "stale"},
        {"gear write touches only its label", 10, 7, [](Cash& c) { c.setGear(9); }, 10, 9, "stale", "9"},
        {"Removegear past zero goes negative", 1, 3, [](Cash& c) { c.Removegear(5); }, 1, -2, "1", "-2"},
        {"Removegem never refuses", 4, 0, [](Cash& c) { c.Removegem(50); }, -46, 0, "-46", "0"},
        {"Addgear() adds one and refreshes", 0, 0, [](Cash& c) { c.Addgear(); }, 0, 1, "0", "1"},
        {"negative Addgem lowers", 10, 0, [](Cash& c) { c.Addgem(-4); }, 6, 0, "6", "0"},
    };
    Wallet w{};
    load([&](Scene& s) { w = addWallet(s, "a"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written past the wallet, straight to the store. The labels are marked afterwards, and no
        // frame runs before the checks, so a changed label is the work of the operation itself.
        settings().setInt("gem", c.gem);
        settings().setInt("gear", c.gear);
        w.gems->text = "stale";
        w.gears->text = "stale";
        c.op(*w.cash);
        EXPECT_EQ(settings().getInt("gem"), c.wantGem);
        EXPECT_EQ(settings().getInt("gear"), c.wantGear);
        // One wallet serves all cases, so a balance remembered from the case before would show up
        // here.
        EXPECT_EQ(w.cash->gem(), c.wantGem);
        EXPECT_EQ(w.gems->text, c.wantGemLabel);
        EXPECT_EQ(w.gears->text, c.wantGearLabel);
    }
}

TEST_F(CashTest, TwoWalletsShareTheStoreButNotTheirLabels) {
    Wallet a{}, b{};
    load([&](Scene& s) {
        a = addWallet(s, "a");
        b = addWallet(s, "b");
    });
    // Brings both wallets' labels to "0" before one of them changes the balance.
    frame();
    a.cash->Addgem(20);
    EXPECT_EQ(b.cash->gem(), 20) << "a second wallet must read the same balance";
    EXPECT_EQ(b.gems->text, "0") << "the other wallet's label keeps its figure until its own refresh";
    // The store already holds 20; this call only brings the second wallet's label up to date.
    b.cash->UpdateUI();
    EXPECT_EQ(b.gems->text, "20");
}

TEST_F(CashTest, BalancesStopAtTheInt32Limits) {
    constexpr int top = 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int. Both limits are constexpr,
    // which lets the lambdas below use them without capturing them.
    constexpr int bottom = -2147483647 - 1;
    struct Case {
        const char* name;
        int gem;
        std::function<void(Cash&)> op;
        int want;
        const char* wantLabel;
    };
    // A result outside the range becomes the nearer limit: top - 2 + 5 would be 2147483650 and
    // stays at 2147483647. INT_MIN has no positive counterpart in 32 bits, so removing it needs
    // wider arithmetic: from 0 the result is 2147483648, one too many, while from -1 it is exactly
    // the top. Adding it to the top gives -1, with no limit involved.
    const Case cases[] = {
        {"Addgem() at the top", top, [](Cash& c) { c.Addgem(); }, top, "2147483647"},
        {"Addgem(5) near the top", top - 2, [](Cash& c) { c.Addgem(5); }, top, "2147483647"},
        {"Addgem(-1) at the bottom", bottom, [](Cash& c) { c.Addgem(-1); }, bottom, "-2147483648"},
        {"Removegem(1) at the bottom", bottom, [](Cash& c) { c.Removegem(1); }, bottom, "-2147483648"},
        {"Removegem(INT_MIN) from 0", 0, [](Cash& c) { c.Removegem(bottom); }, top, "2147483647"},
        {"Removegem(INT_MIN) from -1", -1, [](Cash& c) { c.Removegem(bottom); }, top, "2147483647"},
        {"Addgem(INT_MIN) from the top", top, [](Cash& c) { c.Addgem(bottom); }, -1, "-1"},
        {"Removegem(INT_MAX) at the bottom", bottom, [](Cash& c) { c.Removegem(top); }, bottom,
         "-2147483648"},
    };
    Wallet w{};
    load([&](Scene& s) { w = addWallet(s, "a"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setInt("gem", c.gem);
        c.op(*w.cash);
        EXPECT_EQ(w.cash->gem(), c.want);
        EXPECT_EQ(w.gems->text, c.wantLabel);
    }
    // Gears follow the same rule.
    settings().setInt("gear", top);
    w.cash->Addgear();
    EXPECT_EQ(w.cash->gear(), top);
    // Three above the bottom, so removing 10 would end seven below it.
    settings().setInt("gear", bottom + 3);
    w.cash->Removegear(10);
    EXPECT_EQ(w.cash->gear(), bottom);
}

TEST(MovedBalanceTest, AnyAmountLandsInsideTheLimits) {
    // The largest 64-bit value; -huge - 1 is the smallest, which cannot be had by negating a
    // positive one.
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(movedBalance(0, huge), 2147483647);
    EXPECT_EQ(movedBalance(0, -huge - 1), -2147483647 - 1);
    // Starts at the opposite limit, so the sum crosses the whole int range and must still stop at
    // the far end.
    EXPECT_EQ(movedBalance(-2147483647 - 1, huge), 2147483647);
    EXPECT_EQ(movedBalance(2147483647, -huge - 1), -2147483647 - 1);
    // Inside the limits the result is the plain sum.
    EXPECT_EQ(movedBalance(10, -4), 6);
}

}  // namespace
}  // namespace kv
