#pragma once

// Start-up shared by the fuzz targets over the back end's client: the SDK single-threaded with
// aborting checks (sdk_fuzz.h), then the back end's own start.

#include "sdk_fuzz.h"

#include "Galdermoot/Core/Client/GaldermootInitialize.h"

namespace gmfuzz {

inline void startBackEnd()
{
    sdkfuzz::runSingleThreadedWithAbortingChecks();
    Vexmar::GaldermootInitialize();
}

} // namespace gmfuzz
