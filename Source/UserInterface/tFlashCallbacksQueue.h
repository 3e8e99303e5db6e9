#pragma once

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/UserInterface/tFlashCallbacks.h"

// The one way the game-to-menu calls are queued: the path and up to four values on a row.
template <typename... Values>
void queueMenuCall(int32_t row, const char* path, const Values&... values)
{
    FlashCallBacks::queueOperation(new DOFlashCallBack(path, gameswf::as_value(values)...), row);
}
