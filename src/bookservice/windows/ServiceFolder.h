// %ProgramData%\Velmora, the book service's folder, and its log in it.
//
// The elevated install makes the folder with an explicit, protected DACL
// (SYSTEM and Administrators full control, Local Service modify, Users read)
// before the service first starts. The log file is made by the service
// itself, under Local Service, so the account that must append to it owns
// it; the commands (install, uninstall) only append to a log that is there.
// A folder found there already that is a reparse point (a junction a user
// planted) or belongs to anyone but Administrators, SYSTEM or the installing
// administrator is refused, and nothing is written or deleted through it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/system/WinApi.h"

namespace velmora::book {

// The system's wording of an error code for a log line: without its
// closing full stop, with the code ("Access is denied (5)").
std::string ErrorText(std::uint32_t code);

// The folder's path; empty when the system cannot tell where
// %ProgramData% is.
std::wstring ServiceFolder();

// Why the folder may not be used (a reparse point, a foreign owner, cannot
// be read), or empty when it is fine or does not exist yet.
std::string CheckServiceFolder();

// Makes the folder with its DACL, or checks the one there and puts its DACL
// right; empty on success, else why not.
std::string PrepareServiceFolder();

// Removes the log and the folder, after the same check; empty on success.
std::string RemoveServiceFolder();

// Appends whole lines to BookService.log, from any thread and from a command
// at the same time as the service.
class ServiceLog {
public:
    enum class Mode {
        Create,        // the service: makes the file when it is not there
        AppendIfThere  // a command: appends once the service has made it
    };
    explicit ServiceLog(Mode mode);

    // Opens the file when it is not yet; whether it is open. Writing opens
    // it too.
    bool Open();
    // Closed for good: the lines after it go to the console alone.
    void Close();
    // Also echoed on the console when the command has one.
    void Write(const std::string& line);
    void Echo(bool on) { echo_ = on; }

private:
    void OpenFile();

    Mode mode_;
    win32::KernelHandle file_;
    std::mutex mutex_;
    bool echo_ = false;
    bool closed_ = false;
};

}  // namespace velmora::book
