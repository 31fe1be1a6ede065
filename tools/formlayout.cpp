// formlayout: the main window's layout as the program itself lays it out,
// for the scripts that click into the real window or look at parts of it.
// The window is built from its own description by the program's loader on
// the headless backend and shown, so every place printed is what the layout
// computed, not a copy of a number read from the description.
//
//   formlayout
//
// prints one line per quantity, its name and its values, in client
// coordinates in units (pixels at scale 1 and at 96 DPI):
//
//   FORM_WIDTH 368              the client area
//   FORM_STRIP_HEIGHT 28        the page headers' strip
//   FORM_HEADER_LEFT 0 92       one value per page header, left to right
//   FORM_BUTTON_TOP 28 78 ...   one value per chapter button, top to bottom
//   FORM_PAGE_TOP 28            the reader page (the web view)
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "backends/headless/HeadlessPlatform.h"
#include "base/Exceptions.h"
#include "program/FormResource.h"
#include "program/Unit2.h"
#include "toolkit/controls/RegisterControls.h"
#include "toolkit/controls/TabItemContent.h"
#include "toolkit/controls/TabStrip.h"
#include "toolkit/controls/ToolkitServices.h"
#include "toolkit/controls/WBFactoryService.h"

namespace {

using velmora::TControl;
using velmora::platform::RectF;

// The backend the window is built on, current for as long as the window lives.
class HeadlessHost {
public:
    HeadlessHost() { velmora::platform::SetCurrentPlatform(&host); }
    ~HeadlessHost() { velmora::platform::SetCurrentPlatform(nullptr); }
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    velmora::headless::HeadlessPlatform host;
};

struct Quantity {
    std::string name;
    std::vector<float> values;
};

// The reader page's place on its page, as it stands when that page is shown:
// an inactive page may be moved aside, so the web view's own offset is taken
// within its page and the page is put below the strip.
RectF OnShownPage(const TControl& control, const TControl& page, float pageTop) {
    const RectF own = control.AbsoluteRect();
    const RectF base = page.AbsoluteRect();
    const float top = pageTop + (own.top - base.top);
    return {own.left - base.left, top, own.left - base.left + own.Width(), top + own.Height()};
}

std::vector<Quantity> Layout(velmora::TForm2& form) {
    auto& strip = form.TabControl1->Strip();
    const RectF stripRect = strip.AbsoluteRect();
    const std::vector<TControl*> headers = {form.TabItem1, form.TabItem2};
    const std::vector<TControl*> buttons = {form.Button1, form.Button2, form.Button3, form.Button4};
    const RectF page = OnShownPage(*form.WebBrowser1, form.TabItem2->Content(), stripRect.bottom);

    std::vector<Quantity> out = {
        {"WIDTH", {form.ClientWidth()}},
        {"HEIGHT", {form.ClientHeight()}},
        {"STRIP_HEIGHT", {stripRect.Height()}},
        {"HEADER_LEFT", {}},
        {"HEADER_WIDTH", {}},
        {"BUTTON_LEFT", {}},
        {"BUTTON_TOP", {}},
        {"BUTTON_WIDTH", {}},
        {"BUTTON_HEIGHT", {}},
        {"PAGE_TOP", {page.top}},
        {"PAGE_WIDTH", {page.Width()}},
        {"PAGE_HEIGHT", {page.Height()}},
    };
    for (const TControl* header : headers) {
        const RectF r = header->AbsoluteRect();
        out[3].values.push_back(r.left);
        out[4].values.push_back(r.Width());
    }
    for (const TControl* button : buttons) {
        const RectF r = button->AbsoluteRect();
        out[5].values.push_back(r.left);
        out[6].values.push_back(r.top);
        out[7].values.push_back(r.Width());
        out[8].values.push_back(r.Height());
    }
    return out;
}

}  // namespace

int main(int argc, char**) {
    if (argc != 1) {
        std::cerr << "usage: formlayout\n";
        return 2;
    }
    try {
        HeadlessHost backend;
        auto& host = backend.host;
        velmora::ScopedServices services(velmora::ToolkitServices{.processMessages = [&host] { host.DispatchPending(); }});
        velmora::RegisterResource_TFORM2();
        velmora::RegisterControlClasses();
        velmora::RegisterWebBrowserService();
        auto form = std::make_unique<velmora::TForm2>(nullptr);
        form->Create();
        form->Show();
        host.DispatchPending();
        for (const Quantity& q : Layout(*form)) {
            std::cout << "FORM_" << q.name;
            for (float v : q.values) std::cout << ' ' << std::lround(v);
            std::cout << '\n';
        }
    } catch (const velmora::Exception& e) {
        std::cerr << "formlayout: the main window cannot be laid out: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}
