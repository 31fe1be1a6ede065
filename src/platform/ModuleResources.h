// The data resources a program carries in its own module's resource section,
// found by the system's resource loader. Windows programs have such a
// section (their RCDATA resources); executables of other systems have none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora::platform {

// The data resource called name in the module that holds this code (names
// match without regard to ASCII letter case); it stays valid as long as the
// process runs. nullopt when the module carries none by that name, or where
// the system has no resource section.
std::optional<std::span<const std::uint8_t>> ModuleDataResource(std::string_view name);

}  // namespace velmora::platform
