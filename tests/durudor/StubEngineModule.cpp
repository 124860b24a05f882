// Engine modules that must be refused: one built for another interface version, one whose library dependency is
// missing at load time (STUB_NEEDS_GONE_LIBRARY).
#include "DurUDOr/EngineInterface.h"

#ifdef STUB_NEEDS_GONE_LIBRARY
int goneLibraryValue();
int stubDependency()
{
    return goneLibraryValue();
}
#endif

namespace {

DurUDOr::EngineView* noView(const DurUDOr::EngineHost&)
{
    return nullptr;
}

const DurUDOr::EngineModule kModule{DurUDOr::kEngineInterfaceVersion + 1, noView};

} // namespace

extern "C" __attribute__((visibility("default"))) const DurUDOr::EngineModule* kivoEngineModule()
{
    return &kModule;
}
