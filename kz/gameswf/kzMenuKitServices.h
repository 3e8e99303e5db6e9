#pragma once

namespace kz {

// Installs the engine as the menu kit's host: files through the file manager (read whole by
// openMenuFile), engine textures by name through the texture manager with their reference counts,
// and the calling thread's engine name. Called once by the host's set-up, before the first player
// is made.
void installMenuKitServices();

} // namespace kz
