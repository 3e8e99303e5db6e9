#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/kzOnlineClient.h"

#include <memory>

namespace Vexmar {
class Credentials;
}

namespace kz::online {

class GMVStatsQueryEngine;
class GMVStatsWriter;
class GMVStorage;
class OnlineStorage;
class StatsDBMapping;
class StatsQueryEngine;
class StatsWriter;

// The statistics component: owns the query engine, the writer and the storage of the back end, and
// ticks all three, in that order, on every expiry of its component timer.
class StatsClient : public OnlineClient, public Singleton<StatsClient> {
public:
    StatsClient();
    ~StatsClient() override;

    // The component's creator: the one statistics component, made on the first call.
    static OnlineClient* getOrCreate();

    // The component's init, then the engine, the writer and the storage made and initialised.
    bool init() override;
    void onTimeout(uint32_t now) override;
    // The tick, with the engine's millisecond clock.
    void tick(uint32_t now);

    // The back end's service session at each log-in completion (null at log-out): the statistics
    // and storage services bind to it, the title storage with the game's package type registered.
    void loginCompleted(Vexmar::Credentials* session);
    // The game's mapping, stored in the engine and the writer; not owned.
    void setMapping(StatsDBMapping* mapping);

    // The storage and its user and title storage services, whose back-end objects go while the
    // online SDK still runs; the writer keeps no storage afterwards and getStorage answers null.
    void releaseStorage();

    // Null before init.
    StatsQueryEngine* getQueryEngine() const;
    StatsWriter* getWriter() const;
    OnlineStorage* getStorage() const;

private:
    std::unique_ptr<GMVStatsQueryEngine> m_engine;
    std::unique_ptr<GMVStatsWriter> m_writer;
    std::unique_ptr<GMVStorage> m_storage;
};

} // namespace kz::online
