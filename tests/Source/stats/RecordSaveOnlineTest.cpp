// The record save flow of the game's statistics handler through the statistics component's
// writer, logged in to a back end that has no connection: the record's rows and totals reach the
// writer as one operation, the game's mapping receives them in order, and the back end's refusal
// comes back to the flow as a failed write.

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/stats/tRecordSaveProcessor.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "tests/Source/content/StandardLeaderboards.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SdkSession.h"

#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsDBMapping.h"
#include "kz/online/stats/kzStatsEntry.h"
#include "kz/online/stats/kzStatsWriteProperties.h"
#include "kz/online/stats/kzStatsWriter.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/GaldermootInitialize.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/HTTP/HTTPModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace record_save_online_test {

// Notes the entries the writer hands over, as the game's mapping receives them.
class NotingMapping : public kz::online::StatsDBMapping {
public:
    int32_t fillQuerySpecs(const kz::online::StatsQuery&, kz::online::QuerySpecs**) override { return 0; }
    void fillWriteProperties(const kz::online::StatsEntry& entry, kz::online::StatsWriteProperties& properties) override
    {
        m_entries.push_back(entry);
        properties.setLeaderboardId(entry.boardId);
    }
    std::vector<kz::online::StatsEntry> m_entries;
};

class RecordSaveOnline : public testing::Test {
protected:
    RecordSaveOnline()
    {
        Vexmar::GaldermootInitialize();
        Vexmar::HTTPModule::Install();
        Vexmar::Core::AcquireCore();
        m_credentials = new Vexmar::Credentials();
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        zvtest::describeStandardLeaderboards(*m_game->m_pTrackInfoManager);
        zvtest::LogCapture quiet;
        m_handler = std::make_unique<StatsHandler>();
        m_stats = static_cast<kz::online::StatsClient*>(kz::online::StatsClient::getOrCreate());
        m_stats->init();
        m_stats->setMapping(&m_mapping);
    }
    ~RecordSaveOnline() override
    {
        delete m_stats;
        m_credentials->Release();
        Vexmar::Core::ReleaseCore();
        Vexmar::GaldermootFinalize();
        m_handler.reset();
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    zvtest::SdkStarted m_sdk{false};
    zvtest::ScratchFolder m_folder{"record-save-online"};
    zvtest::ProfileSystem m_profileSystem{m_folder.path()};
    GameModeSupport m_modes;
    GameBase* m_game = nullptr;
    std::unique_ptr<StatsHandler> m_handler;
    kz::online::StatsClient* m_stats = nullptr;
    Vexmar::Credentials* m_credentials = nullptr;
    NotingMapping m_mapping;
};

TEST_F(RecordSaveOnline, WithoutALogInTheSaveCompletesWithOneAtOnce)
{
    std::unique_ptr<RecordSaveProcessor> processor(RecordSaveProcessor::createFor(m_handler.get()));
    zvtest::LogCapture log;
    StatsRecord record;
    record.leaderboardId = 5;
    EXPECT_FALSE(processor->start(record));
    EXPECT_NE(log.finish().find("saving completed 1"), std::string::npos);
    EXPECT_FALSE(m_stats->getWriter()->isBusy());
}

TEST_F(RecordSaveOnline, ANewRecordIsWrittenThroughTheLoggedInWriter)
{
    m_stats->loginCompleted(m_credentials);
    std::unique_ptr<RecordSaveProcessor> processor(RecordSaveProcessor::createFor(m_handler.get()));
    StatsRecord record;
    record.leaderboardId = 5;
    record.faults = 1;
    record.time = 60000;
    record.sortKey = 1000;
    record.globalScore = 700;
    zvtest::LogCapture log;
    ASSERT_TRUE(processor->start(record));
    // The test plays the statistics session and the score loader (nothing stored before).
    for (int i = 0; i < 4 && processor->getStep() < 4; ++i) {
        if (processor->getStep() == 1)
            processor->sessionStartCompleted(true);
        else if (processor->getStep() == 2)
            processor->scoreLoadCompleted(true);
    }
    ASSERT_EQ(processor->getStep(), 4) << log.finish();
    kz::online::StatsWriter* writer = m_stats->getWriter();
    EXPECT_GT(processor->getWriteHandle(), 0);
    EXPECT_EQ(writer->getQueuedCount(), 1u);
    EXPECT_TRUE(writer->isBusy());
    m_stats->tick(10);
    const kz::online::StatsWriter::Operation& operation = writer->getCurrentOperation();
    ASSERT_EQ(operation.id, static_cast<uint32_t>(processor->getWriteHandle()));
    ASSERT_EQ(operation.entryCount, 3u);
    EXPECT_EQ(operation.entries[0].boardId, 5u);
    EXPECT_EQ(operation.entries[1].boardId, 1u);
    EXPECT_EQ(operation.entries[2].boardId, 2u);
    // The rows point at the processor's record, which outlives the write.
    EXPECT_EQ(operation.entries[0].data, &processor->getNewRecord());
    EXPECT_EQ(operation.entries[1].data, &processor->getNewRecord().firstTotal);
    EXPECT_EQ(operation.entries[2].data, &processor->getNewRecord().secondTotal);
    ASSERT_EQ(m_mapping.m_entries.size(), 3u);
    EXPECT_EQ(m_mapping.m_entries[2].boardId, 2u);

    // The back end has no connection: the write fails and the flow asks whether to continue.
    for (int i = 0; i < 10 && writer->isBusy(); ++i)
        m_stats->tick(20 + i);
    EXPECT_FALSE(writer->isBusy());
    const std::string text = log.finish();
    EXPECT_NE(text.find("Ask to continue  2"), std::string::npos) << text;
    EXPECT_TRUE(processor->isActive());
}

} // namespace record_save_online_test
