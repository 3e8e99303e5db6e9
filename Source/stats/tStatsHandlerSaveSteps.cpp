// The statistics handler's steps into the record save processor, which saves a new record to the
// online statistics and shows its dialogs.

#include "Source/stats/tRecordSaveProcessor.h"
#include "Source/stats/tStatsHandler.h"

void StatsHandler::createRecordSaveProcessor()
{
    m_pRecordSaveProcessor = RecordSaveProcessor::createFor(this);
}

void StatsHandler::destroyRecordSaveProcessor()
{
    delete m_pRecordSaveProcessor;
    m_pRecordSaveProcessor = nullptr;
}

bool StatsHandler::saveRunning() const
{
    return m_pRecordSaveProcessor != nullptr && m_pRecordSaveProcessor->isActive();
}

void StatsHandler::cancelSaveFlow()
{
    if (m_pRecordSaveProcessor != nullptr)
        m_pRecordSaveProcessor->cancelProcess();
}

// The statistics session's start as the running save hears it (ok or failed).
void StatsHandler::reportSessionStart(bool ok)
{
    if (saveRunning())
        m_pRecordSaveProcessor->sessionStartCompleted(ok);
}

// The statistics session's end as the running save hears it (ok or failed).
void StatsHandler::reportSessionEnd(bool ok)
{
    if (saveRunning())
        m_pRecordSaveProcessor->sessionWriteResult(ok);
}

// The score load's result for the running save: success continues it, a failure asks whether to
// continue (kind 1).
void StatsHandler::reportScoreLoad(bool ok)
{
    if (saveRunning())
        m_pRecordSaveProcessor->scoreLoadCompleted(ok);
}
