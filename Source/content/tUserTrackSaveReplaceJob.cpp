/*
 * Reports the result to the manager, marked as a save-over.
 */
#include "Source/content/tUserTrackSaveReplaceJob.h"

void UserTrackSaveReplaceJob::finished(int32_t result)
{
    m_manager.onSaveFinished(false, result);
}
