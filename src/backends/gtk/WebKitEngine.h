// The web engine on WebKitGTK. The WebKitWebView is created with the engine
// object, so loads can be requested before it has a place in a window; in-place
// activation puts it into the main window's content as the platform's page
// overlay, the engine's display window.
//
// This is the binding alone: it wires the view's signals to the reader's
// rules (readerpolicy/: the load supervisor, the page's decisions, the keys'
// actions, the history), through two translations of its own: the page policy
// (PagePolicy.h) and the reader keys (ReaderKeys.h). The words of the failure
// and loading pages come from the platform's engine pages; without them the
// engine's own handling stands.
//
// What the reader gets from this engine ([x] as on Windows, [~] otherwise, and why):
//   [x] the failure page in the reader's words, with its Retry, for a
//       refused, failed or wrong response (load-failed, a refused response)
//   [~] a load time-out and a watchdog over a stuck or crashed page: the
//       page runs in a process of its own, which can hang or die apart from
//       ours and be ended (the control on Windows runs in ours)
//   [x] links to other hosts leave for the desktop's browser; the Retry link
//       reloads the chapter
//   [x] new-window requests ("create") open in the view, go to the desktop's
//       browser or are refused
//   [~] the context menu trimmed item by item (WebKit hands it over to edit;
//       the control's is shown whole or not at all)
//   [x] F5, Ctrl+R, Ctrl+P, Ctrl with +, - and 0; [~] Ctrl with the wheel
//       zooms too; nothing to withhold (WebKit opens no window or file dialog
//       of its own on Ctrl+N or Ctrl+O)
//   [x] F7 switches caret browsing; [~] a screen reader hears the new state,
//       and the caret follows a screen reader's coming and going
//   [x] the history guard: Alt+arrows and the mouse's buttons never reach
//       the blank start page (the view's own back-forward list is read)
//   [x] the page scaled by the desktop's DPI (WebKit does it itself)
//   [x] a page's dialogs and requests answered while silent
#pragma once

#include <webkit2/webkit2.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "GtkHolders.h"
#include "LoadIndicator.h"
#include "readerpolicy/LoadSupervisor.h"
#include "PageFocus.h"
#include "PagePolicy.h"
#include "ReaderKeys.h"
#include "ScreenReaderSwitch.h"
#include "nativecore/Lifetime.h"
#include "nativecore/NativeWebEngine.h"

namespace velmora::gtk {

class GtkPlatform;

using reader::LoadState;
using reader::LoadSupervisor;
using reader::LoadTimer;

class WebKitEngine final : public platform::NativeWebEngine,
                           private LoadSupervisor::Hooks,
                           private PagePolicy::Owner {
public:
    WebKitEngine(GtkPlatform& platform, platform::IWebEngineEvents& events,
                 std::shared_ptr<const platform::IEnginePages> pages);
    ~WebKitEngine() override;
    WebKitEngine(const WebKitEngine&) = delete;
    WebKitEngine& operator=(const WebKitEngine&) = delete;

    platform::EngineResult Initialize() override;
    platform::EngineResult PutSilent(bool silent) override;
    platform::EngineResult Navigate(const std::string& url, std::optional<std::int32_t> flags) override;
    bool GetVisible() override { return visible_; }
    void PutVisible(bool visible) override { visible_ = visible; }
    void DoVerb(platform::EngineVerb verb) override;
    void TakeFocus(platform::EngineFocusEntry entry) override { focus_.Take(entry); }
    void ReleaseFocus() override { focus_.Release(); }

    // Loads the shown chapter again (F5, Ctrl+R, the failure page's button).
    void Reload();
    // F7: the page's caret the other way round from now, whatever a screen
    // reader's coming or going says; a screen reader hears the new state.
    void ToggleCaretBrowsing();
    bool CaretBrowsing() const { return caretChoice_.value_or(screenReaderOn_); }
    // Whether a screen reader is at work, as the switch follows it.
    void ScreenReaderAtWork(bool on);
    // Whether going back lands on a page of the reader's: never on the blank
    // page the view starts with.
    bool MayGoBack() const;
    // How long a chapter may take to start arriving before the wait is given up.
    void SetLoadTimeout(guint milliseconds) { supervisor_.SetLoadTimeout(milliseconds); }

    // For tests: the view itself (null before Initialize and after Close).
    WebKitWebView* View() const { return view_.get(); }
    const LoadIndicator* Indicator() const { return indicator_.get(); }
    // True while a failure page stands in place of the chapter.
    bool ShowsFailure() const { return supervisor_.ShowsFailure(); }
    LoadState State() const { return supervisor_.State(); }

    // What Navigate hands to WebKit for an address: empty -> about:blank, an
    // absolute local path -> its file URI, a URI with a scheme -> unchanged.
    // Empty result: the address cannot be loaded.
    static std::string ResolveAddress(const std::string& address);

private:
    // NativeWebEngine
    void ActivationTarget(platform::WindowHandle mainWindow, const platform::RectI& bounds) override;
    bool ActivateDisplay(platform::WindowHandle mainWindow, const platform::RectI& bounds,
                         platform::WindowHandle& display) override;
    void CloseEngine() override;

    // LoadSupervisor::Hooks
    void StartLoad(const std::string& uri, bool bypassCache) override;
    void StopLoad() override;
    bool IsLoading() override;
    bool IsResponsive() override;
    void EndProcess() override;
    void SendProbe(unsigned probe) override;
    bool ShowFailurePage(const std::string& uri, const platform::LoadFailureInfo& failure) override;
    std::string CurrentUri() override;
    void RunLater(std::function<void()> f) override { Defer(std::move(f)); }
    void StartTimer(LoadTimer timer, unsigned milliseconds) override;
    void StopTimer(LoadTimer timer) override { TimerSource(timer).Reset(); }
    bool TimerRunning(LoadTimer timer) override { return static_cast<bool>(TimerSource(timer)); }
    void IndicatorBegin() override { indicator_->Begin(); }
    void IndicatorProgress(double fraction) override { indicator_->Progress(fraction); }
    void IndicatorArrived() override { indicator_->Arrived(); }
    void IndicatorEnd() override { indicator_->End(); }
    bool IndicatorShown() override { return indicator_->LineShown(); }
    void NotifyStarted(const std::string& uri) override { ReportBeforeNavigate(uri); }
    void NotifyArrived(const std::string& uri) override { ReportNavigateComplete(uri); }
    void NotifyFailed(const std::string& uri, std::int32_t status) override { ReportNavigateError(uri, status); }

    // PagePolicy::Owner
    const std::string& ChapterUri() const override { return chapter_; }
    void RetryRequested() override;
    void MainPageRefused(const platform::LoadFailureInfo& failure) override { supervisor_.MainPageRefused(failure); }

    void EnsureView();
    SourceId& TimerSource(LoadTimer timer) { return timers_[static_cast<std::size_t>(timer)]; }
    template <LoadTimer timer>
    static gboolean OnTimer(gpointer self);
    // The first blank page waits for the window to be on screen.
    bool WaitForFirstFrame();
    void StopWaitingForFirstFrame();
    static gboolean OnWindowMapped(GtkWidget* window, GdkEvent* event, gpointer self);
    static gboolean OnFirstFrameShown(gpointer self);
    void RealizeWhileHidden();

    static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer self);
    static void OnHistoryChanged(WebKitBackForwardList* list, WebKitBackForwardListItem* added, gpointer removed,
                                 gpointer self);
    static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static void OnProgress(GObject* view, GParamSpec* property, gpointer self);
    static void OnTitle(GObject* view, GParamSpec* property, gpointer self);
    static void OnResponsive(GObject* view, GParamSpec* property, gpointer self);
    static void OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

    GtkPlatform& platform_;
    const std::shared_ptr<const platform::IEnginePages> pages_;
    // The widget that shows the page: the view under the loading line and cover.
    WidgetPtr root_;
    GObjectPtr<WebKitWebView> view_;
    std::unique_ptr<LoadIndicator> indicator_;
    WebKitWebContext* context_ = nullptr;  // the process's default context
    WeakRef<GtkWidget> toplevel_{this};    // the window the page's widget lives in
    bool visible_ = true;
    // The chapter the reader chose last (links to other hosts leave the reader).
    std::string chapter_;

    LoadSupervisor supervisor_{static_cast<LoadSupervisor::Hooks&>(*this)};
    PagePolicy policy_{static_cast<PagePolicy::Owner&>(*this)};
    ReaderKeys keys_{{[this] { Reload(); }, [this] { ToggleCaretBrowsing(); }, [this] { return MayGoBack(); }}};
    std::array<SourceId, 3> timers_;
    // A probe's answer arrives late; it must not reach a closed engine.
    platform::Lifetime probeLife_;
    // The first blank page waiting for the window to be on screen: first
    // for its mapping, then for the idle moment after its first drawing.
    gulong mapHandler_ = 0;
    SourceId blankIdle_;
    // The keyboard between the window and the page.
    PageFocus focus_;
    // The page reads by its caret while a screen reader is at work, unless
    // the reader chose otherwise with F7.
    void ApplyCaretBrowsing();
    std::unique_ptr<ScreenReaderSwitch> screenReader_;
    bool screenReaderOn_ = false;
    std::optional<bool> caretChoice_;
};

}  // namespace velmora::gtk
