// The program under exploration and the user around it: the whole reader -
// its own entry, main window and application object - on the headless
// backend, hooks that see the chapters chosen and the close requests the
// window answers, and every step a schedule can take, turned into the input
// and the engine notices the real systems would deliver.
#pragma once

#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "backends/headless/HeadlessPlatform.h"
#include "backends/headless/HeadlessWebEngine.h"
#include "Schedule.h"

namespace velmora {
class TControl;
}

namespace velmora::explorer {

class World {
public:
    explicit World(const Schedule& schedule);
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Hooks into the program once its main window exists; again is nothing.
    void Attach();
    // A close request to the window, remembered until its close query runs.
    void SendClose(platform::WindowHandle window);
    // One step of the schedule, as the user or the engine would make it.
    void Perform(const Step& step);

    // The engine's display window, or 0.
    platform::WindowHandle Display() const;
    // The program's own scale: the one its layout and its placements use
    // until it has seen a DPI change the system already made.
    static float Scale();

    headless::HeadlessPlatform host;
    // When the user closes the window for good.
    double end = 0;
    bool attached = false;
    platform::WindowHandle mainWindow = 0;
    int exitCode = -1;
    // What happened, for the invariants.
    bool refuse = false;
    bool refusalsAllowed = false;
    std::deque<double> pendingCloses;
    std::optional<double> agreedClose;
    std::optional<double> quit;
    std::vector<int> choices;

private:
    platform::PointI PointOf(const TControl& control, float fx = 0.5f, float fy = 0.5f) const;
    platform::PointI At(Place place) const;
    // The engine's navigations, newest last.
    static headless::HeadlessWebEngine* Engine() { return headless::HeadlessWebEngine::Latest(); }
    void Notify(int back, std::function<void(headless::HeadlessWebEngine&, const std::string&)> fire);
    std::vector<platform::IAccessibleNode*> AccessibleNodes();

    std::mt19937_64 jitter_;
};

}  // namespace velmora::explorer
