#include "World.h"

#include <algorithm>
#include <cmath>

#include "ProgramExplorer.h"
#include "program/Unit2.h"
#include "toolkit/controls/TabItemContent.h"
#include "toolkit/controls/TabStrip.h"
#include "toolkit/controls/WebBrowserBinding.h"
#include "toolkit/shell/Application.h"

namespace velmora::explorer {

using headless::HeadlessWebEngine;
using platform::IAccessibleNode;
using platform::MessageKind;
using platform::PointI;

World::World(const Schedule& schedule) : jitter_(schedule.seed ^ 0x5eedULL) {
    host.DefaultPosition = {120, 80};
    host.WindowFrame = {8, 31, 8, 8};
    host.Touch = schedule.touchScreen;
    // The user's own close comes late enough for every earlier request to
    // have had its time.
    end = EndOf(schedule) + kCloseBoundMs + 50;
    // Past the final close's bound nothing legitimate is left to wait for.
    host.WaitLimitMs = end + kCloseBoundMs + 500;
    if (schedule.timerJitterUs > 0) {
        const unsigned most = schedule.timerJitterUs;
        host.TimerLatenessUs = [this, most] { return jitter_() % (most + 1); };
    }
}

void World::Attach() {
    if (attached || !Form2) return;
    attached = true;
    mainWindow = Form2->Handle();
    TButton* buttons[] = {Form2->Button1, Form2->Button2, Form2->Button3, Form2->Button4};
    for (int chapter = 1; chapter <= 4; ++chapter) {
        TButton* button = buttons[chapter - 1];
        NotifyEvent original = button->OnClick;
        button->OnClick = [this, chapter, original](Component* sender) {
            choices.push_back(chapter);
            if (original) original(sender);
        };
    }
    Form2->OnCloseQuery = [this](Component*, bool& canClose) {
        canClose = !refuse;
        if (!pendingCloses.empty()) pendingCloses.pop_front();
        if (canClose && !agreedClose) agreedClose = host.NowMs();
    };
}

void World::SendClose(platform::WindowHandle window) {
    if (!window) return;
    host.CloseRequest(window);
    pendingCloses.push_back(host.NowMs());
}

PointI World::PointOf(const TControl& control, float fx, float fy) const {
    const RectF r = control.AbsoluteRect();
    const float s = Scale();
    return {static_cast<int>(std::floor((r.left + r.Width() * fx) * s)),
            static_cast<int>(std::floor((r.top + r.Height() * fy) * s))};
}

float World::Scale() { return Form2->Scale(); }

PointI World::At(Place place) const {
    TForm2& f = *Form2;
    switch (place) {
    case Place::B1: return PointOf(*f.Button1);
    case Place::B2: return PointOf(*f.Button2);
    case Place::B3: return PointOf(*f.Button3);
    case Place::B4: return PointOf(*f.Button4);
    case Place::Contents: return PointOf(*f.TabControl1->Tabs(0));
    case Place::Reader: return PointOf(*f.TabControl1->Tabs(1));
    case Place::View: return PointOf(*f.WebBrowser1);
    case Place::Empty: return PointOf(f.TabItem1->Content(), 0.5f, 0.9f);
    case Place::Strip: return PointOf(f.TabControl1->Strip(), 0.9f, 0.5f);
    }
    return {};
}

platform::WindowHandle World::Display() const {
    WebBrowserBinding* binding = Form2 ? Form2->WebBrowser1->Binding() : nullptr;
    return binding ? binding->Display() : 0;
}

// Notifications come through the queue, as the real engines deliver them.
void World::Notify(int back, std::function<void(HeadlessWebEngine&, const std::string&)> fire) {
    HeadlessWebEngine* engine = Engine();
    if (!engine) return;
    const auto& loads = engine->Navigations();
    if (back < 0 || back >= static_cast<int>(loads.size())) return;
    const std::string url = loads[loads.size() - 1 - static_cast<std::size_t>(back)].url;
    host.PostCallback([engine, url, fire] {
        const auto& live = HeadlessWebEngine::LiveEngines();
        if (std::find(live.begin(), live.end(), engine) != live.end()) fire(*engine, url);
    });
}

namespace {

void Collect(IAccessibleNode& node, std::vector<IAccessibleNode*>& out) {
    out.push_back(&node);
    for (IAccessibleNode* child : node.Children()) Collect(*child, out);
}

}  // namespace

std::vector<IAccessibleNode*> World::AccessibleNodes() {
    std::vector<IAccessibleNode*> nodes;
    if (IAccessibleNode* root = host.Accessibility().Root(mainWindow)) Collect(*root, nodes);
    return nodes;
}

void World::Perform(const Step& step) {
    if (!attached || !Form2 || !Application || Application->Terminated()) return;
    // A stall needs a running clock, which the start-up has not yet.
    if (step.at < 0 && step.act == Act::Stall) return;
    const platform::WindowHandle w = mainWindow;
    auto place = [&] { return At(static_cast<Place>(step.a)); };
    auto button = [&] {
        return step.b == 1 ? platform::MouseButton::Right
                           : step.b == 2 ? platform::MouseButton::Middle : platform::MouseButton::Left;
    };
    switch (step.act) {
    case Act::Click: {
        const PointI p = place();
        host.Click(w, p.x, p.y);
        break;
    }
    case Act::DoubleClick: {
        const PointI p = place();
        host.Press(w, p.x, p.y, platform::MouseButton::Left, platform::ShiftNone, 2);
        host.Release(w, p.x, p.y);
        break;
    }
    case Act::Press: {
        const PointI p = place();
        host.Press(w, p.x, p.y, button());
        break;
    }
    case Act::Release: {
        const PointI p = place();
        host.Release(w, p.x, p.y, button());
        break;
    }
    case Act::Move: {
        const PointI p = place();
        host.Move(w, p.x, p.y);
        break;
    }
    case Act::Leave: host.Post({.kind = MessageKind::MouseLeave, .window = w}); break;
    case Act::Wheel: {
        const PointI p = place();
        host.Wheel(w, p.x, p.y, 120 * step.b);
        break;
    }
    case Act::Key: host.Key(static_cast<platform::Key>(step.a), static_cast<unsigned>(step.b)); break;
    case Act::KeyDown: host.KeyDown(static_cast<platform::Key>(step.a), static_cast<unsigned>(step.b)); break;
    case Act::Char: host.Char(static_cast<char32_t>(step.a)); break;
    case Act::TouchTap:
    case Act::TouchPan: {
        const PointI p = place();
        const int dx = step.act == Act::TouchPan ? step.b : 0;
        host.Post({.kind = MessageKind::TouchBegin, .window = w, .point = p});
        if (dx != 0) host.Post({.kind = MessageKind::TouchMove, .window = w, .point = {p.x + dx / 2, p.y}});
        host.Post({.kind = MessageKind::TouchEnd, .window = w, .point = {p.x + dx, p.y}});
        break;
    }
    case Act::CloseMain: SendClose(w); break;
    case Act::CloseApp: SendClose(Application->HandleIfCreated()); break;
    case Act::CloseQueued:
        if (!Form2) break;
        // Runs at the next idle pass, outside any dispatch of the loop.
        Application->Queue([] {
            if (Form2) Form2->Close();
        });
        pendingCloses.push_back(host.NowMs());
        break;
    case Act::Quit:
        host.PostQuitMessage();
        if (!quit) quit = host.NowMs();
        break;
    case Act::RefuseClose: refuse = step.a != 0; break;
    case Act::Activate: {
        const platform::WindowHandle targets[] = {w, Application->HandleIfCreated(), Display()};
        if (platform::WindowHandle target = targets[std::clamp(step.a, 0, 2)]) host.Activate(target);
        break;
    }
    case Act::Deactivate: host.Post({.kind = MessageKind::Deactivate, .window = w}); break;
    case Act::Dpi: host.ChangeDpi(w, step.a); break;
    case Act::DpiAtOnce: host.ChangeDpi(w, step.a, true); break;
    case Act::Resize: {
        const platform::RectI b = host.Window(w)->bounds;
        const headless::Frame f = host.WindowFrame;
        host.MoveByUser(w, {b.left, b.top, b.left + step.a + f.left + f.right, b.top + step.b + f.top + f.bottom});
        break;
    }
    case Act::A11yAction:
    case Act::A11yFocus: {
        std::vector<IAccessibleNode*> nodes = AccessibleNodes();
        if (nodes.empty()) break;
        IAccessibleNode* node = nodes[static_cast<std::size_t>(step.a) % nodes.size()];
        if (step.act == Act::A11yFocus) {
            node->GrabFocus();
        } else if (const auto actions = node->Actions(); !actions.empty()) {
            node->DoAction(step.b % static_cast<int>(actions.size()));
        }
        break;
    }
    case Act::EngineStart:
        Notify(0, [](HeadlessWebEngine& e, const std::string& url) { e.FireBeforeNavigate2(url); });
        break;
    case Act::EngineComplete:
        Notify(step.a, [](HeadlessWebEngine& e, const std::string& url) { e.FireNavigateComplete2(url); });
        break;
    case Act::EngineFail: {
        const int status = step.b;
        Notify(step.a, [status](HeadlessWebEngine& e, const std::string& url) { e.FireNavigateError(url, status); });
        break;
    }
    case Act::EngineCommands:
        if (HeadlessWebEngine* e = Engine()) {
            const bool enabled = step.a != 0;
            host.PostCallback([e, enabled] {
                const auto& live = HeadlessWebEngine::LiveEngines();
                if (std::find(live.begin(), live.end(), e) != live.end())
                    e->FireCommandStateChange(platform::CommandNavigateBack, enabled);
            });
        }
        break;
    case Act::EngineClick:
        // Only a display on screen can be clicked; the backends report
        // the click before the engine sees it, outside the queue.
        if (HeadlessWebEngine* e = Engine(); e && Display() && host.Window(Display())->visible)
            e->FireMouseActivate();
        break;
    case Act::EngineFocus: {
        const int how = step.a;
        Notify(0, [how](HeadlessWebEngine& e, const std::string&) {
            if (how == 0) e.FireFocused();
            else e.FireFocusLeaving(how == 1);
        });
        break;
    }
    case Act::EngineRefuse:
        if (HeadlessWebEngine* e = Engine()) {
            if (step.a) {
                e->Faults().navigateRefusal = platform::EngineResult{false, -2146697211, "The page was refused"};
                refusalsAllowed = true;
            } else {
                e->Faults().navigateRefusal.reset();
            }
        }
        break;
    case Act::Stall: host.Advance(step.a); break;
    }
}

}  // namespace velmora::explorer
