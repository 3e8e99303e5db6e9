#pragma once

// The storage device manager of this platform is declared with its interface.
#include "kz/system/kzStorageDeviceManager.h"
