// Copying one file without ever replacing one, as the start-up copy needs
// it. On Windows the copy keeps the file's attributes and times; other
// systems copy the data and the permissions.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::platform {

// Copies source to target unless target exists (then file_exists). The data
// goes to a temporary file beside the target first, which then takes the
// target's name only if that is still free, so that a copy that breaks off
// never leaves a truncated file under the target's name. A temporary name
// that anything already holds (a file, a folder, a link) is passed over and
// left as it is; the copy only ever removes what it created itself. On
// Windows the copy keeps the source's attributes (hidden, read-only, ...) and
// times.
std::error_code CopyFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target);

// A temporary name beside target for the attempt given (0, 1, ...): never
// longer than the target's own name, so that a name or path the file system
// takes for the target it takes for the temporary file too.
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& target, unsigned attempt);

// --- what each system's file copy supplies (src/platform/system/) ----------
// Copies source into a new file at path, which the call creates exclusively:
// file_exists when anything holds the name already, and nothing is touched
// then. A copy that fails removes the file it created, and nothing else.
std::error_code CopyIntoNewFile(const std::filesystem::path& source, const std::filesystem::path& path);
// Gives the file at temporary, which the caller created, the name target
// unless something holds that name (then file_exists). The temporary file is
// gone afterwards in every case.
std::error_code MoveNoReplace(const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace velmora::platform
