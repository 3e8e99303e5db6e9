#pragma once

// The spin section is a base facility (the logger, pools and queues of every module use it); this
// path keeps working for the code that names it under the thread module.
#include "kz/base/kzSpinCriticalSection.h"
