// What full screen records on desktops of one and of several monitors: the primary by default,
// a chosen monitor by its device name, all monitors as one box (negative origins included), the
// primary again when the remembered monitor is gone; and the monitors' numbers for the menu.
#include "video/full_screen_area.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const ScreenRect kPrimaryMode{0, 0, 1366, 768};

// The rig's two monitors: the primary, and a second one to its left.
const std::vector<DisplayMonitor> kLeftOfPrimary = {
    {"\\\\.\\DISPLAY1", {0, 0, 1366, 768}, true},
    {"\\\\.\\DISPLAY2", {-1024, 0, 1024, 768}, false},
};
// Three monitors listed out of number order, the primary not first, one of odd size above.
const std::vector<DisplayMonitor> kThree = {
    {"\\\\.\\DISPLAY3", {1366, -300, 1081, 1921}, false},
    {"\\\\.\\DISPLAY1", {0, 0, 1366, 768}, true},
    {"\\\\.\\DISPLAY2", {-1920, 0, 1920, 1080}, false},
};

bool Same(const ScreenRect& a, const ScreenRect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

std::string Show(const ScreenRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

TEST(FullScreenArea, EachChoiceOnEachDesktop) {
    struct Case {
        const char* what;
        std::vector<DisplayMonitor> monitors;
        std::string choice;
        ScreenRect want;
    };
    const Case cases[] = {
        {"one monitor, nothing chosen", {{"\\\\.\\DISPLAY1", {0, 0, 1366, 768}, true}}, "", {0, 0, 1366, 768}},
        {"no monitor listed: the primary mode", {}, "\\\\.\\DISPLAY2", {0, 0, 1366, 768}},
        {"two, nothing chosen: the primary", kLeftOfPrimary, "", {0, 0, 1366, 768}},
        {"two, the second chosen", kLeftOfPrimary, "\\\\.\\DISPLAY2", {-1024, 0, 1024, 768}},
        {"two, the primary chosen by name", kLeftOfPrimary, "\\\\.\\DISPLAY1", {0, 0, 1366, 768}},
        {"two, all", kLeftOfPrimary, "*", {-1024, 0, 2390, 768}},
        {"two, a monitor that is gone: the primary", kLeftOfPrimary, "\\\\.\\DISPLAY7", {0, 0, 1366, 768}},
        {"three, the odd-sized one above: made even", kThree, "\\\\.\\DISPLAY3", {1366, -300, 1080, 1920}},
        {"three, all: the box around them", kThree, "*", {-1920, -300, 4366, 1920}},
        {"all of one monitor", {{"\\\\.\\DISPLAY1", {0, 0, 1366, 768}, true}}, "*", {0, 0, 1366, 768}},
    };
    for (const Case& c : cases) {
        ScreenRect got = FullScreenArea(c.monitors, c.choice, kPrimaryMode);
        EXPECT_TRUE(Same(got, c.want)) << c.what << ": " << Show(got) << " instead of " << Show(c.want);
    }
}

TEST(FullScreenArea, ThePrimaryRecordsItsCurrentModeEvenWhenTheListDisagrees) {
    // A mode of odd size that the monitor list has not caught up with yet.
    std::vector<DisplayMonitor> stale = {{"\\\\.\\DISPLAY1", {0, 0, 1366, 768}, true}};
    EXPECT_TRUE(Same(FullScreenArea(stale, "", ScreenRect{0, 0, 1025, 769}), ScreenRect{0, 0, 1024, 768}));
}

TEST(FullScreenArea, ChosenMonitorIsTheMenuCheck) {
    EXPECT_EQ(ChosenMonitor(kLeftOfPrimary, ""), 0);
    EXPECT_EQ(ChosenMonitor(kLeftOfPrimary, "\\\\.\\DISPLAY2"), 1);
    EXPECT_EQ(ChosenMonitor(kLeftOfPrimary, "*"), -1);
    EXPECT_EQ(ChosenMonitor(kLeftOfPrimary, "\\\\.\\DISPLAY9"), 0) << "a monitor that is gone";
    EXPECT_EQ(ChosenMonitor(kThree, ""), 1) << "the primary, wherever it is listed";
    EXPECT_EQ(ChosenMonitor({}, ""), -1);
}

TEST(FullScreenArea, MonitorsAreNumberedAsTheSystemShowsThem) {
    const struct {
        const char* device;
        size_t index;
        int number;
    } cases[] = {
        {"\\\\.\\DISPLAY1", 5, 1},
        {"\\\\.\\DISPLAY12", 0, 12},
        {"\\\\.\\DISPLAY", 2, 3},         // no number: its place
        {"\\\\.\\DISPLAY0", 0, 1},        // not a number the system gives
        {"\\\\.\\DISPLAY2x", 1, 2},       // not a plain number
        {"\\\\.\\DISPLAY99999999", 3, 4}, // too long to be one
        {"", 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MonitorNumber(DisplayMonitor{c.device, {0, 0, 1, 1}, false}, c.index), c.number) << c.device;
    }
    std::vector<DisplayMonitor> sorted = MonitorsByNumber(kThree);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].device, "\\\\.\\DISPLAY1");
    EXPECT_EQ(sorted[1].device, "\\\\.\\DISPLAY2");
    EXPECT_EQ(sorted[2].device, "\\\\.\\DISPLAY3");
}

} // namespace
