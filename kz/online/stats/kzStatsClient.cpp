/*
 * Owns the back end's query engine, writer and storage: init makes them, each tick updates them,
 * and the game's mapping is passed on to the engine and the writer. The writer holds a plain
 * pointer to the storage, so the storage is handed over once made and taken back before it is
 * destroyed. Log-ins go to three service singletons, each skipped when it does not exist.
 */
#include "kz/online/stats/kzStatsClient.h"

#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"
#include "kz/online/stats/gmvclient/kzGMVStatsQueryEngine.h"
#include "kz/online/stats/gmvclient/kzGMVStatsWriter.h"
#include "kz/online/stats/gmvclient/kzGMVStorage.h"
#include "kz/online/stats/gmvclient/kzGMVTitleStorageService.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"

#include "Galdermoot/Services/ZorvanPC/TMS/TMSPackageDDL.h"

namespace kz::online {

namespace {

constexpr const char* kTitlePackageType = "TMSPackage";

} // namespace

StatsClient::StatsClient() : OnlineClient(DescStats, 0) {}

StatsClient::~StatsClient()
{
    // The writer goes before the storage it points to; left to the member order, the storage would
    // be destroyed first.
    m_engine.reset();
    m_writer.reset();
    m_storage.reset();
    // Only the registered instance clears the singleton, so destroying another object leaves the
    // registered one in place.
    if (getInstance() == this)
        setInstance(nullptr);
}

OnlineClient* StatsClient::getOrCreate()
{
    if (StatsClient* instance = getInstance())
        return instance;
    auto* client = new StatsClient();
    setInstance(client);
    return client;
}

bool StatsClient::init()
{
    const bool done = OnlineClient::init();
    // Each part is made only when absent, so a repeated init keeps what exists, and after
    // releaseStorage it makes just a new storage and hands it to the writer.
    if (m_engine == nullptr) {
        m_engine = std::make_unique<GMVStatsQueryEngine>();
        m_engine->init();
    }
    if (m_writer == nullptr) {
        m_writer = std::make_unique<GMVStatsWriter>();
        m_writer->init();
    }
    if (m_storage == nullptr) {
        m_storage = std::make_unique<GMVStorage>();
        m_storage->init();
        m_writer->setStorage(m_storage.get());
    }
    return done;
}

void StatsClient::onTimeout(uint32_t now) { tick(now); }

void StatsClient::tick(uint32_t now)
{
    if (m_engine != nullptr)
        m_engine->update(now);
    if (m_writer != nullptr)
        m_writer->update();
    if (m_storage != nullptr)
        m_storage->update();
}

void StatsClient::loginCompleted(Vexmar::Credentials* session)
{
    if (GMVPlayerStatsService* stats = GMVPlayerStatsService::getInstance())
        stats->onLoginComplete(session);
    if (GMVUserStorageService* users = GMVUserStorageService::getInstance())
        users->onLoginComplete(session);
    if (GMVTitleStorageService* titles = GMVTitleStorageService::getInstance()) {
        // The game's package type decodes before the service binds.
        if (session != nullptr)
            titles->registerContentType(kTitlePackageType, new Vexmar::TMSPackage());
        titles->onLoginComplete(session);
    }
}

void StatsClient::releaseStorage()
{
    if (m_writer != nullptr)
        m_writer->setStorage(nullptr);
    m_storage.reset();
}

StatsQueryEngine* StatsClient::getQueryEngine() const { return m_engine.get(); }

StatsWriter* StatsClient::getWriter() const { return m_writer.get(); }

OnlineStorage* StatsClient::getStorage() const { return m_storage.get(); }

void StatsClient::setMapping(StatsDBMapping* mapping)
{
    // The mapping is not kept here, so it must be set after init to reach the two parts.
    if (m_engine != nullptr)
        m_engine->setMapping(mapping);
    if (m_writer != nullptr)
        m_writer->setMapping(mapping);
}

} // namespace kz::online
