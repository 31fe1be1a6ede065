// TFORM2 as a Windows program carries it: an RCDATA resource of the module
// (TFORM2.rc), entered in the toolkit's table as it lies in the image.
#include "platform/ModuleResources.h"
#include "program/FormResource.h"
#include "toolkit/core/Resources.h"

namespace velmora {

void RegisterResource_TFORM2() {
    // Left out when missing, so the window reports the missing description.
    if (const auto data = platform::ModuleDataResource("TFORM2")) RegisterResource("TFORM2", *data);
}

}  // namespace velmora
