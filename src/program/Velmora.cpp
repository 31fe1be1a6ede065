#include "Velmora.h"

#include <memory>

#include "FormResource.h"
#include "ReaderPages.h"
#include "Unit2.h"
#include "toolkit/core/Resources.h"
#include "toolkit/shell/Application.h"

namespace velmora {

void Velmora() {
    Application->Initialize();
    Application->CreateForm(Form2);
    Application->Run();
}

std::vector<ModuleHooks> ProgramModules() {
    return {{"resources", [] { RegisterResource_TFORM2(); }, [] { UnregisterResource("TFORM2"); }}};
}

int RunVelmoraProcess(platform::Platform& backend) {
    // The reader's failure and loading pages, in its own words; an engine that
    // handles failures itself ignores them.
    backend.SetEnginePages(std::make_shared<ReaderPages>());
    return RunProcess(backend, ProgramModules(), Velmora);
}

}  // namespace velmora
