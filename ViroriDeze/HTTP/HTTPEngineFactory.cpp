/*
 * Creates HTTP engines on demand, finds them by id or type, and owns them along with one default
 * configuration per engine type. A look-up that may create goes through MakeEngine, then
 * RegisterEngine, which files the engine in both maps. The look-ups and registration run under
 * m_csFactory.
 */
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"

#include "ViroriDeze/HTTP/HTTPEngineGV.h"
#include "ViroriDeze/HTTP/HTTPEngineThread.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace Vexmar {

HTTPEngineFactory::HTTPEngineFactory()
{
    m_defaultConfigurations[HTTPModule::HTTP_ENGINE_GV] = new HTTPEngineGVConfiguration();
    m_defaultConfigurations[HTTPModule::HTTP_ENGINE_THREAD] = new HTTPEngineThreadConfiguration();
}

HTTPEngineFactory::~HTTPEngineFactory()
{
    for (auto& [iId, engine] : m_engines) {
        // An engine whose thread was left running stays: that thread still reads it.
        if (engine->Shutdown())
            delete engine;
        else
            ObjectThreadRoot::KeepAlive(engine);
    }
    m_engines.clear();
    m_enginesByType.clear();
    for (auto& [iType, configuration] : m_defaultConfigurations)
        delete configuration;
    m_defaultConfigurations.clear();
}

qInt32 HTTPEngineFactory::RegisterEngine(qInt32 iType, HTTPEngine* pEngine)
{
    // Both creating look-ups already hold this lock when they call here, so m_csFactory must let
    // its owner enter again.
    ScopedCS lock(m_csFactory);
    // Runs before the id is taken, so the maps hold only engines whose Initialize has returned.
    pEngine->Initialize();
    const qInt32 iId = m_iNextEngineId++;
    m_enginesByType[iType].push_back(iId);
    m_engines[iId] = pEngine;
    return iId;
}

HTTPEngine* HTTPEngineFactory::MakeEngine(qInt32 iType)
{
    // Callers pass one of the two known types: operator[] would insert a null entry for another,
    // and the code below would build a thread engine from it.
    const HTTPEngineConfiguration* configuration = m_defaultConfigurations[iType];
    if (iType == HTTPModule::HTTP_ENGINE_GV)
        return new HTTPEngineGV(static_cast<const HTTPEngineGVConfiguration*>(configuration));
    return new HTTPEngineThread(static_cast<const HTTPEngineThreadConfiguration*>(configuration));
}

qInt32 HTTPEngineFactory::GetOrCreateEngineOfType(qInt32 iType)
{
    ScopedCS lock(m_csFactory);
    if (iType != HTTPModule::HTTP_ENGINE_GV && iType != HTTPModule::HTTP_ENGINE_THREAD)
        return -1;
    const auto found = m_enginesByType.find(iType);
    if (found != m_enginesByType.end() && !found->second.empty())
        return found->second.front();
    return RegisterEngine(iType, MakeEngine(iType));
}

HTTPEngine* HTTPEngineFactory::GetEngine(qInt32 iEngineId)
{
    ScopedCS lock(m_csFactory);
    // Id 0 asks for the engine with the lowest id, whatever its type: with 3 and 5 registered, it
    // gives 3.
    if (iEngineId == 0) {
        if (m_engines.empty())
            RegisterEngine(HTTPModule::HTTP_ENGINE_GV, MakeEngine(HTTPModule::HTTP_ENGINE_GV));
        return m_engines.begin()->second;
    }
    const auto found = m_engines.find(iEngineId);
    return found != m_engines.end() ? found->second : nullptr;
}

HTTPEngineConfiguration* HTTPEngineFactory::GetDefaultConfiguration(qInt32 iType)
{
    ScopedCS lock(m_csFactory);
    const auto found = m_defaultConfigurations.find(iType);
    // The factory keeps ownership; MakeEngine hands this same object to engines built later.
    return found != m_defaultConfigurations.end() ? found->second : nullptr;
}

} // namespace Vexmar
