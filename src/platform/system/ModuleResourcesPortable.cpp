#include "platform/ModuleResources.h"

namespace velmora::platform {

std::optional<std::span<const std::uint8_t>> ModuleDataResource(std::string_view) { return std::nullopt; }

}  // namespace velmora::platform
