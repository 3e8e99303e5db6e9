#pragma once

// The stub achievement manager is declared with its interface.
#include "kz/system/kzAchievementManager.h"
