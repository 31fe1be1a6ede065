// Process facts: the UI thread's start, the floating-point masks, where the
// program lies and keeps its user data, where a code address lies, the
// system's version and the program's icon.
#include <dlfcn.h>
#include <fenv.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "GtkPlatform.h"
#include "ProgramIcon.h"
#include "base/Exceptions.h"

namespace velmora::gtk {

void GtkPlatform::InitializeUiThread() {
    if (!EnsureGtk()) {
        const char* display = g_getenv("DISPLAY");
        const char* wayland = g_getenv("WAYLAND_DISPLAY");
        std::string reason = "Cannot open the display";
        if ((!display || !*display) && (!wayland || !*wayland)) reason += " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        else if (display && *display) reason += std::string(" ") + display;
        // The toolkit's own class, raised here: the last-chance report names
        // this module and the offset of this call, not an unknown place.
        throw EOSError(reason);
    }
}

void GtkPlatform::MaskFloatingPointExceptions() {
    fedisableexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    // FE_ALL_EXCEPT leaves out the denormal-operand kind; mask it too, in
    // both the SSE and the x87 control words.
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x1F80u;  // all six exception masks
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    unsigned short x87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    x87 |= 0x3Fu;
    __asm__ volatile("fldcw %0" : : "m"(x87));
#endif
}

std::string GtkPlatform::ExecutablePath() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0) return {};
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

std::string GtkPlatform::UserDataFolder() { return g_get_user_config_dir(); }

platform::CodeLocation GtkPlatform::LocateCode(const void* address) {
    platform::CodeLocation location;
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fname) {
        const char* name = std::strrchr(info.dli_fname, '/');
        location.moduleFileName = name ? name + 1 : info.dli_fname;
        location.offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    } else {
        location.moduleFileName = "Velmora";
        location.offset = reinterpret_cast<std::uintptr_t>(address);
    }
    return location;
}

// The toolkit's start-up picks its visual style by this version and records
// the style's name; the controls draw one look whatever the name, so the
// answer changes nothing on screen. Linux has no release to tell in these
// terms: it answers as the newest system.
platform::OsVersion GtkPlatform::GetOsVersion() { return {10, 0}; }

void GtkPlatform::LoadProgramIcon() {
    iconList_ = LoadProgramIcons(ExecutablePath());
    if (iconList_) gtk_window_set_default_icon_list(iconList_.get());
}

}  // namespace velmora::gtk
