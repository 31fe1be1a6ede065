// The main window's form description TFORM2, which the build writes from
// Unit2.form, and its entry in the toolkit's resource table. Each platform
// carries it once: a Windows program as an RCDATA resource of its executable
// (resources/TFORM2.rc), found by the system's resource loader; elsewhere,
// where executables have no resource section, as an array the build links in
// (cmake/Embed.cmake).
#pragma once

namespace velmora {

// Enters TFORM2 in the toolkit's resource table; without it there, the main
// window cannot be made ("Resource TForm2 not found").
void RegisterResource_TFORM2();

}  // namespace velmora
