#pragma once

namespace Vexmar {

// The SDK's process-wide start-up and shutdown, counted: only the first start creates the
// process-wide objects, only the matching last shutdown destroys them. Every Core must be
// released before the last shutdown. Not locked: the host starts and stops the SDK from one
// thread at a time.
void SDKStartUp();
void SDKShutDown();
// Starts made and not yet matched by a shutdown.
int SDKStartCount();

} // namespace Vexmar
