// What a page may do in the reader, on WebKit: the view's policy decisions,
// new-window requests and context menus put to the reader's rules
// (readerpolicy/PageDecisions.h) and the answers carried out; and, while
// silent, the answers to a page's dialogs and requests that nobody may be
// asked. Printing from a page's script is refused always; the reader prints
// with its own key.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/EnginePages.h"
#include "readerpolicy/PageDecisions.h"

namespace velmora::gtk {

class PagePolicy {
public:
    // What a decision needs of the engine.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The chapter the reader chose last: its host is the book's.
        virtual const std::string& ChapterUri() const = 0;
        // The failure page's button was pressed.
        virtual void RetryRequested() = 0;
        // The main page's response was turned away; the load fails next.
        virtual void MainPageRefused(const platform::LoadFailureInfo& failure) = 0;
    };

    explicit PagePolicy(Owner& owner) : owner_(owner) {}
    ~PagePolicy() { Detach(); }
    PagePolicy(const PagePolicy&) = delete;
    PagePolicy& operator=(const PagePolicy&) = delete;

    void Attach(WebKitWebView* view, WebKitWebContext* context);
    void Detach();
    // Silent: the page's dialogs and requests are answered here, none shown.
    void SetSilent(bool silent);

    // Takes out of the engine's context menu what a reader must not offer
    // (new windows, downloads, the inspector). False when nothing is left.
    static bool TrimContextMenu(WebKitContextMenu* menu);

private:
    void OpenExternally(const std::string& uri);

    static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    gboolean DecideNavigationPolicy(WebKitNavigationPolicyDecision* decision);
    gboolean DecideResponsePolicy(WebKitResponsePolicyDecision* decision);
    static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
    static void OnDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
    static gboolean OnScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
    static gboolean OnPermission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
    static gboolean OnAuthenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer self);
    static gboolean OnFileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer self);

    Owner& owner_;
    WebKitWebView* view_ = nullptr;        // borrowed from the engine
    WebKitWebContext* context_ = nullptr;  // the process's default context
    bool silent_ = false;
    gulong silentHandlers_[4] = {0, 0, 0, 0};
};

}  // namespace velmora::gtk
