// The driver: plays a schedule in the world at its virtual times, checks the
// invariants once an instant and at the end, and shrinks a failing schedule
// to the shortest one that still fails the same way.
#include "ProgramExplorer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Invariants.h"
#include "World.h"
#include "program/FormResource.h"
#include "program/Unit2.h"
#include "program/Velmora.h"
#include "toolkit/shell/Application.h"

namespace velmora::explorer {

namespace {

using headless::HeadlessWebEngine;

// One play of a schedule: its steps at their virtual times, the invariants
// checked once an instant, the user's final close, and the verdict.
class Run {
public:
    explicit Run(const Schedule& schedule) : schedule_(schedule), world_(schedule) {}

    Verdict Play() {
        world_.host.At(0, [this] { world_.Attach(); });
        // Steps of the moment the main window first appears.
        world_.host.OnWindowShown = [this](platform::WindowHandle window) {
            if (world_.attached || !Form2 || window != Form2->Handle()) return;
            world_.Attach();
            for (const Step& step : schedule_.steps)
                if (step.at < 0) world_.Perform(step);
        };
        for (const Step& step : schedule_.steps) {
            if (step.at < 0) continue;
            world_.host.At(step.at, [this, step] {
                Check();
                if (!verdict_.ok) return;
                if (std::getenv("VELMORA_EXPLORE_TRACE")) {
                    std::fprintf(stderr, "%s (page %d%s)\n", Describe(step).c_str(), Form2 ? Form2->TabControl1->TabIndex() : -1,
                                 Form2 && Form2->TabControl1->IsTransitionRunning() ? ", sliding" : "");
                    world_.host.CallLog().push_back("-- " + Describe(step));
                }
                world_.Perform(step);
                ++verdict_.stepsPlayed;
            });
        }
        // Whatever the schedule left: the user closes the window for good.
        world_.host.At(world_.end, [this] {
            Check();
            world_.refuse = false;
            if (world_.attached && Form2) world_.SendClose(Form2->Handle());
        });

        world_.exitCode = RunProcess(world_.host, ProgramModules(), Velmora);
        const double ended = world_.host.NowMs();
        if (std::getenv("VELMORA_EXPLORE_TRACE"))
            for (const std::string& line : world_.host.CallLog()) std::fprintf(stderr, "  %s\n", line.c_str());
        if (verdict_.ok) {
            try {
                CheckEnd(world_, ended);
            } catch (const Broken& b) {
                Fail(b, ended);
            }
        }
        HeadlessWebEngine::ResetNextEngineFaults();
        // The next run finds the program's description where the build put it.
        RegisterResource_TFORM2();
        verdict_.choices = static_cast<int>(world_.choices.size());
        return verdict_;
    }

private:
    void Fail(const Broken& broken, double at) {
        if (!verdict_.ok) return;
        verdict_.ok = false;
        verdict_.invariant = broken.invariant;
        verdict_.detail = broken.detail;
        verdict_.at = at;
    }

    // Once an instant, before its first step: the steps of one instant all
    // arrive before the program sees any of them.
    void Check() {
        if (!verdict_.ok || !world_.attached || !Form2 || !Application || Application->Terminated()) return;
        if (checkedAt_ && *checkedAt_ == world_.host.NowMs()) return;
        checkedAt_ = world_.host.NowMs();
        try {
            CheckInstant(world_);
        } catch (const Broken& b) {
            Fail(b, world_.host.NowMs());
            // The run is over: end the program the way a user would.
            world_.refuse = false;
            world_.SendClose(world_.mainWindow);
        }
    }

    const Schedule& schedule_;
    World world_;
    Verdict verdict_;
    std::optional<double> checkedAt_;
};

bool SameFailure(const Verdict& a, const Verdict& b) { return !a.ok && a.invariant == b.invariant; }

}  // namespace

Verdict Play(const Schedule& schedule) { return Run(schedule).Play(); }

Schedule Shrink(const Schedule& failing, const Verdict& failure, int* runs) {
    int plays = 0;
    auto stillFails = [&](const Schedule& candidate) {
        ++plays;
        return SameFailure(Play(candidate), failure);
    };
    Schedule best = failing;
    // Steps after the failure cannot have caused it.
    {
        Schedule cut = best;
        std::erase_if(cut.steps, [&](const Step& s) { return s.at > failure.at; });
        if (cut.steps.size() < best.steps.size() && stillFails(cut)) best = cut;
    }
    // Whole runs of steps out, halves first, then ever smaller pieces.
    for (std::size_t chunk = std::max<std::size_t>(1, best.steps.size() / 2); chunk >= 1;) {
        bool removed = false;
        for (std::size_t from = 0; from < best.steps.size();) {
            Schedule candidate = best;
            const std::size_t to = std::min(from + chunk, candidate.steps.size());
            candidate.steps.erase(candidate.steps.begin() + static_cast<std::ptrdiff_t>(from),
                                  candidate.steps.begin() + static_cast<std::ptrdiff_t>(to));
            if (stillFails(candidate)) {
                best = candidate;
                removed = true;
            } else {
                from += chunk;
            }
        }
        if (!removed) {
            if (chunk == 1) break;
            chunk /= 2;
        }
    }
    // Then the run's own settings, and the times pulled together.
    for (auto simplify : {+[](Schedule& s) { s.timerJitterUs = 0; }, +[](Schedule& s) { s.touchScreen = false; }}) {
        Schedule candidate = best;
        simplify(candidate);
        if (!(candidate.timerJitterUs == best.timerJitterUs && candidate.touchScreen == best.touchScreen) &&
            stillFails(candidate))
            best = candidate;
    }
    for (std::size_t i = 0; i < best.steps.size(); ++i) {
        const double earlier = i == 0 ? 0 : best.steps[i - 1].at;
        if (best.steps[i].at == earlier) continue;
        Schedule candidate = best;
        const double shift = candidate.steps[i].at - earlier;
        for (std::size_t j = i; j < candidate.steps.size(); ++j) candidate.steps[j].at -= shift;
        if (stillFails(candidate)) best = candidate;
    }
    if (runs) *runs = plays;
    return best;
}

}  // namespace velmora::explorer
