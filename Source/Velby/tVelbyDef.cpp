/*
 * Translates platform save results into the game's error numbers, moving 1..8 up by one to keep 1
 * free.
 */
#include "Source/Velby/tVelbyDef.h"

#include "kz/base/kzLogSink.h"

int32_t convertVelbyErrorCode(int32_t platformResult)
{
    if (platformResult == 0)
        return 0;
    if (platformResult >= 1 && platformResult <= 8)
        return platformResult + 1;
    KZ_LOG_ERROR("Velby error code %d is not supported\n", platformResult);
    return 10;
}
