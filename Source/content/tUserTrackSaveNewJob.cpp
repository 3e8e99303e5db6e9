/*
 * Reports the result to the manager, marked as a new save.
 */
#include "Source/content/tUserTrackSaveNewJob.h"

void UserTrackSaveNewJob::finished(int32_t result)
{
    m_manager.onSaveFinished(true, result);
}
