#pragma once

namespace Vexmar {

class OperationManager;

// Counted start and stop of the back end's client layer. The first start starts the SDK, makes
// the record-prototype adapter, registers the core's declaration tables and creates the back
// end's operation manager; the last stop undoes it all. Called from one thread at a time.
void GaldermootInitialize();
// Every back-end object and the SDK's Core must be gone before.
void GaldermootFinalize();
int GaldermootInitializeCount();
// The operation manager of the calling thread's instance context; null outside a start.
OperationManager* GetGaldermootOperationManager();

} // namespace Vexmar
