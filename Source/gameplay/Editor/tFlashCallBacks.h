#pragma once

// The editor's notices to the menu movies are the game's menu calls.
#include "Source/UserInterface/tFlashCallbacks.h"
