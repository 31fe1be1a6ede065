// What a page may do on WebKit: its context menu trimmed, no printing from
// its script, links to other hosts sent to the desktop's browser.
#include <fstream>
#include <functional>

#include "backends/gtk/PagePolicy.h"

#include "ReaderPageFixture.h"

namespace velmora::gtk::testing {
namespace {

TEST_F(DesktopTest, ContextMenuKeepsNoNewWindowsAndNoDownloads) {
    const GObjectPtr<WebKitContextMenu> owned(webkit_context_menu_new());
    WebKitContextMenu* menu = owned.get();
    for (WebKitContextMenuAction action :
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
          WEBKIT_CONTEXT_MENU_ACTION_COPY})
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(action));
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    webkit_context_menu_append(menu,
                               webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
    EXPECT_TRUE(PagePolicy::TrimContextMenu(menu));
    std::vector<WebKitContextMenuAction> left;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
        left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(l->data)));
    EXPECT_EQ(left, (std::vector<WebKitContextMenuAction>{WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                                                          WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                                                          WEBKIT_CONTEXT_MENU_ACTION_COPY}));

    const GObjectPtr<WebKitContextMenu> onlyDownloads(webkit_context_menu_new());
    webkit_context_menu_append(onlyDownloads.get(), webkit_context_menu_item_new_from_stock_action(
                                                        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK));
    EXPECT_FALSE(PagePolicy::TrimContextMenu(onlyDownloads.get()));  // no empty menu is shown
}


TEST_F(ReaderPageTest, PageCannotPrintButTheReaderCan) {
    FaultServer server;
    int printRequests = 0;
    g_signal_connect(View(), "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer count) -> gboolean {
                         ++*static_cast<int*>(count);
                         return FALSE;
                     }), &printRequests);
    Load(server.Url("/print"), "after print");
    EXPECT_EQ(printRequests, 0);  // refused before any other handler could show a dialog
    const GListPtr windows(gtk_window_list_toplevels());
    for (GList* l = windows.get(); l; l = l->next) EXPECT_FALSE(GTK_IS_DIALOG(l->data)) << G_OBJECT_TYPE_NAME(l->data);
}


TEST_F(ReaderPageTest, LinksToOtherHostsOpenInTheDesktopsBrowserAndBookLinksStay) {
    FaultServer server;
    unlink(BrowserMarker().c_str());
    Load(server.Url("/links"), "links");
    GtkWidget* view = GTK_WIDGET(View());
    ASSERT_TRUE(Pump([&] { return gtk_widget_get_mapped(view); }));
    PumpFor(200);
    Click(30, 30);
    std::string opened;
    EXPECT_TRUE(Pump([&] {
        std::ifstream marker(BrowserMarker());
        return static_cast<bool>(std::getline(marker, opened));
    }, 10000));
    EXPECT_EQ(opened, "http://other.invalid:" + std::to_string(server.Port()) + "/page/out");
    // The reader's own engine settings (no OpenGL, no DMA-BUF, no bus where
    // the session has none) stay with the reader: the browser starts with the
    // desktop's environment.
    std::ifstream inherited(BrowserMarker() + ".env");
    const std::string leaked((std::istreambuf_iterator<char>(inherited)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(inherited.is_open());
    EXPECT_EQ(leaked, "");
    EXPECT_EQ(g_getenv("GDK_GL") ? std::string(g_getenv("GDK_GL")) : "", "disable");  // while ours is set
    PumpFor(300);
    EXPECT_EQ(Title(), "links");  // the reader stayed

    Click(30, 90);
    EXPECT_TRUE(Pump([&] { return TitleIs("inside"); }, 10000)) << Title();
}


}  // namespace
}  // namespace velmora::gtk::testing
