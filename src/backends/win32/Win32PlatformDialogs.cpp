// The message box: the interface's buttons and icon as the system's flags,
// an owner or none, and only an answer the box offers.
#include "platform/system/WinApi.h"

#include "base/Utf8.h"
#include "Win32Platform.h"

namespace velmora::win32 {

platform::MessageBoxResult Win32Platform::ShowMessageBox(const platform::MessageBoxRequest& request) {
    using platform::MessageBoxButtons;
    using platform::MessageBoxResult;
    UINT type = 0;
    switch (request.buttons) {
    case MessageBoxButtons::Ok: type |= MB_OK; break;
    case MessageBoxButtons::OkCancel: type |= MB_OKCANCEL; break;
    case MessageBoxButtons::YesNo: type |= MB_YESNO; break;
    }
    switch (request.icon) {
    case platform::MessageBoxIcon::Error: type |= MB_ICONERROR; break;
    case platform::MessageBoxIcon::Warning: type |= MB_ICONWARNING; break;
    case platform::MessageBoxIcon::Information: type |= MB_ICONINFORMATION; break;
    case platform::MessageBoxIcon::Question: type |= MB_ICONQUESTION; break;
    case platform::MessageBoxIcon::None: break;
    }
    type |= MB_DEFBUTTON1;
    HWND owner = request.taskModal ? nullptr : ToHwnd(request.owner);
    if (owner && !IsWindow(owner)) owner = nullptr;
    if (request.taskModal) type |= MB_TASKMODAL;
    // A box without owner could open behind another program's window and
    // wait there unseen.
    if (!owner) type |= MB_SETFOREGROUND;
    const int answer = messageBox_(owner, Widen(request.text).c_str(), Widen(request.caption).c_str(), type);
    // Only an answer the box has a button for counts. A box closed without
    // one (WM_CLOSE on a Yes/No box answers IDCANCEL) or not shown at all (0)
    // gives the answer that changes nothing.
    auto offered = [&](MessageBoxResult result) {
        switch (request.buttons) {
        case MessageBoxButtons::Ok: return result == MessageBoxResult::Ok;
        case MessageBoxButtons::OkCancel: return result == MessageBoxResult::Ok || result == MessageBoxResult::Cancel;
        case MessageBoxButtons::YesNo: return result == MessageBoxResult::Yes || result == MessageBoxResult::No;
        }
        return false;
    };
    MessageBoxResult result = EscapeAnswer(request.buttons);
    switch (answer) {
    case IDYES: result = MessageBoxResult::Yes; break;
    case IDNO: result = MessageBoxResult::No; break;
    case IDCANCEL: result = MessageBoxResult::Cancel; break;
    case IDOK: result = MessageBoxResult::Ok; break;
    default: break;
    }
    return offered(result) ? result : EscapeAnswer(request.buttons);
}

}  // namespace velmora::win32
