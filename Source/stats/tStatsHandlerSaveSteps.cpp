// The statistics handler's steps into the record save processor, which saves a new record to the
// online statistics and shows its dialogs.

#include "Source/stats/tStatsHandler.h"

// [call site] The record save processor is created with the handler.
void StatsHandler::createRecordSaveProcessor() {}

void StatsHandler::destroyRecordSaveProcessor() {}

// [call site] Whether the record save processor runs a save. Without it: no.
bool StatsHandler::saveRunning() const
{
    return false;
}

// [call site] The record save processor's cancel of a running save flow.
void StatsHandler::cancelSaveFlow() {}

// [call site] The statistics session's start as the running save hears it (ok or failed).
void StatsHandler::reportSessionStart(bool ok)
{
    (void)ok;
}

// [call site] The statistics session's end as the running save hears it (ok or failed).
void StatsHandler::reportSessionEnd(bool ok)
{
    (void)ok;
}

// [call site] The score load's result for the running save: success continues it, a failure asks
// whether to continue (kind 1).
void StatsHandler::reportScoreLoad(bool ok)
{
    (void)ok;
}
