#pragma once

// Semaphores and threads derive from the system object, so it lives in the thread module; this
// path keeps working for the System layer's users.
#include "kz/thread/kzSystemObject.h"
