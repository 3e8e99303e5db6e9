#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

#include <map>
#include <vector>

namespace Vexmar {

class HTTPEngine;
class HTTPEngineConfiguration;

// Makes and owns the engines of an HTTP module, numbers them from 1 and keeps a default
// configuration per engine type (100 scheduler-driven, 101 threaded).
class HTTPEngineFactory : public RootObject {
public:
    HTTPEngineFactory();
    ~HTTPEngineFactory();
    HTTPEngineFactory(const HTTPEngineFactory&) = delete;
    HTTPEngineFactory& operator=(const HTTPEngineFactory&) = delete;

    // Initializes the engine, takes it over and answers its id.
    qInt32 RegisterEngine(qInt32 iType, HTTPEngine* pEngine);
    // The first engine of the type, made on first use; -1 for other types.
    qInt32 GetOrCreateEngineOfType(qInt32 iType);
    // 0: the engine with the smallest id (a scheduler-driven one is made on an empty factory);
    // other ids: that engine or null.
    HTTPEngine* GetEngine(qInt32 iEngineId);
    // The type's default configuration (null for other types); engines made later copy it.
    HTTPEngineConfiguration* GetDefaultConfiguration(qInt32 iType);

private:
    HTTPEngine* MakeEngine(qInt32 iType);

    std::map<qInt32, HTTPEngine*> m_engines;
    std::map<qInt32, std::vector<qInt32>> m_enginesByType;
    std::map<qInt32, HTTPEngineConfiguration*> m_defaultConfigurations;
    qInt32 m_iNextEngineId = 1;
    CriticalSection m_csFactory;
};

} // namespace Vexmar
