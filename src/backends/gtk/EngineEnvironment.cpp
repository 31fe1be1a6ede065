#include "EngineEnvironment.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "GLibHolders.h"

namespace velmora::gtk {
namespace {

struct Variable {
    const char* name;
    const char* value;
};

// The toolkit draws with cairo, and the engine is told never to use the
// graphics processor (pages of text need none). GDK's probe of OpenGL at
// start-up, which loads the GL driver before the window can be shown, and
// the engine's DMA-BUF path, a few MiB set up for composited pages this
// reader never has, are therefore left out.
constexpr Variable kEngineVariables[] = {
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
};

std::vector<std::string>& SetByUs() {
    static std::vector<std::string> names;
    return names;
}

}  // namespace

bool SessionBusKnown() {
    const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const gchar* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    GStatBuf info;
    const GCharPtr socket(g_build_filename(runtime, "bus", nullptr));
    return g_stat(socket.get(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void SetEngineEnvironment() {
    auto set = [](const char* name, const char* value) {
        if (g_getenv(name)) return;
        g_setenv(name, value, FALSE);
        SetByUs().emplace_back(name);
    };
    for (const Variable& variable : kEngineVariables) set(variable.name, variable.value);
    // In a session without a bus, the first question for it (GTK asks for the
    // file-transfer portal as the page's view is made, the screen-reader
    // switch asks for the accessibility status) would run dbus-launch, which
    // starts a bus daemon that outlives the reader, twice over before the
    // window is shown. The reader needs no bus of its own: without one it
    // simply hears of no screen reader. "disabled:" makes every such question
    // fail at once. A screen reader still hears the window: the accessibility
    // bridge finds its own bus through the X display (on Wayland, a session
    // without a bus has no accessibility bus to find).
    if (!SessionBusKnown()) set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

void LeaveOutEngineEnvironment(GAppLaunchContext* context) {
    for (const std::string& name : SetByUs()) g_app_launch_context_unsetenv(context, name.c_str());
}

}  // namespace velmora::gtk
