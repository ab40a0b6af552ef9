// The full-screen area of a monitor choice.
#include "video/full_screen_area.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr const char kDisplayPrefix[] = "\\\\.\\DISPLAY";

ScreenRect Even(const ScreenRect& r) {
    return ScreenRect{r.left, r.top, EvenSize(r.width), EvenSize(r.height)};
}

} // namespace

int MonitorNumber(const DisplayMonitor& monitor, size_t index) {
    const std::string prefix = kDisplayPrefix;
    const std::string& name = monitor.device;
    if (name.size() > prefix.size() && name.size() <= prefix.size() + 4 &&
        name.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        int number = std::atoi(name.c_str() + prefix.size());
        if (number > 0) {
            return number;
        }
    }
    return static_cast<int>(index) + 1;
}

std::vector<DisplayMonitor> MonitorsByNumber(std::vector<DisplayMonitor> monitors) {
    std::vector<std::pair<int, size_t>> order;
    for (size_t i = 0; i < monitors.size(); ++i) {
        order.emplace_back(MonitorNumber(monitors[i], i), i);
    }
    std::stable_sort(order.begin(), order.end(), [](const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) {
        return a.first < b.first;
    });
    std::vector<DisplayMonitor> sorted;
    sorted.reserve(monitors.size());
    for (const auto& entry : order) {
        sorted.push_back(std::move(monitors[entry.second]));
    }
    return sorted;
}

int ChosenMonitor(const std::vector<DisplayMonitor>& monitors, const std::string& choice) {
    if (choice == kAllMonitorsChoice) {
        return -1;
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (!choice.empty() && monitors[i].device == choice) {
            return static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].primary) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ScreenRect FullScreenArea(const std::vector<DisplayMonitor>& monitors, const std::string& choice,
                          const ScreenRect& primaryMode) {
    if (monitors.empty()) {
        return Even(primaryMode);
    }
    int chosen = ChosenMonitor(monitors, choice);
    if (chosen >= 0) {
        const DisplayMonitor& monitor = monitors[static_cast<size_t>(chosen)];
        // The primary keeps the size of its current mode, as a desktop of one monitor records it.
        return Even(monitor.primary
                        ? ScreenRect{monitor.area.left, monitor.area.top, primaryMode.width, primaryMode.height}
                        : monitor.area);
    }
    if (choice != kAllMonitorsChoice) {
        // No primary listed (a list the system got wrong): the primary display's mode.
        return Even(primaryMode);
    }
    int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const DisplayMonitor& m : monitors) {
        left = std::min<int64_t>(left, m.area.left);
        top = std::min<int64_t>(top, m.area.top);
        right = std::max<int64_t>(right, static_cast<int64_t>(m.area.left) + std::max(m.area.width, 0));
        bottom = std::max<int64_t>(bottom, static_cast<int64_t>(m.area.top) + std::max(m.area.height, 0));
    }
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return Even(ScreenRect{clamp(left), clamp(top), clamp(right - left), clamp(bottom - top)});
}
