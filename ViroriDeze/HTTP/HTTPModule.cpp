/*
 * Keeps one reference-counted module per instance context in a slot guarded by a process-wide
 * lock. GetInstance makes the module or adds a reference to it; ReleaseInstance gives one back,
 * and the last release empties the slot before the module deletes its engine factory.
 * StaticInitialize has to run before a module can be made, since it creates both the slot and the
 * lock.
 */
#include "ViroriDeze/HTTP/HTTPModule.h"

#include "ViroriDeze/Core/PseudoGlobalVariable.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/HTTP/HTTPEngineCurlBase.h"
#include "ViroriDeze/HTTP/HTTPEngineFactory.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/SDK.h"

#include <utility>

namespace Vexmar {

namespace {
PseudoGlobalVariable<HTTPModule*>* s_pModule = nullptr;
CriticalSection* s_pModuleLock = nullptr;

HTTPModule*& CurrentSlot() { return s_pModule->GetCurrent(); }
} // namespace

HTTPModule::HTTPModule() : m_proxyHost(""), m_proxyUser(""), m_proxyPassword(""), m_pFactory(new HTTPEngineFactory()) {}

HTTPModule::~HTTPModule() { delete m_pFactory; }

HTTPModule* HTTPModule::GetInstance()
{
    ScopedOptionalCS lock(s_pModuleLock);
    VX_SYSTEMCHECK(s_pModule != NULL);
    if (s_pModule == nullptr)
        return nullptr;
    // A reference to the slot itself, so that the assignment below stores the new module for later
    // callers.
    HTTPModule*& module = CurrentSlot();
    if (module != nullptr) {
        module->AddRef();
        return module;
    }
    TraceLine(TRACE_INIT, "Creating the HTTP Module");
    // No AddRef here: the count the module is constructed with stands for this caller's reference.
    module = new HTTPModule();
    return module;
}

void HTTPModule::ReleaseInstance()
{
    HTTPModule* last = nullptr;
    {
        ScopedOptionalCS lock(s_pModuleLock);
        if (s_pModule == nullptr)
            return;
        HTTPModule*& module = CurrentSlot();
        VX_SYSTEMCHECK(module != NULL);
        if (module == nullptr)
            return;
        // The slot is cleared first: engines going with the module must not find it.
        if (module->GetRefCount() == 1)
            std::swap(last, module);
        else
            module->Release();
    }
    // Outside the module lock: the engines going with the module take the scheduler's system lock,
    // which a scheduling holds while it reads the module.
    if (last != nullptr)
        last->Release();
}

HTTPModule* HTTPModule::GetCurrent()
{
    ScopedOptionalCS lock(s_pModuleLock);
    return s_pModule != nullptr ? CurrentSlot() : nullptr;
}

qInt32 HTTPModule::GetEngineIdOfType(qInt32 iType)
{
    // Held while the factory finds or makes the engine, so that a last release cannot take the
    // module out of its slot midway.
    ScopedOptionalCS lock(s_pModuleLock);
    HTTPModule* module = s_pModule != nullptr ? CurrentSlot() : nullptr;
    VX_SYSTEMCHECK(module != NULL);
    return module != nullptr ? module->GetFactory().GetOrCreateEngineOfType(iType) : -1;
}

void HTTPModule::Install() { SDKInstallStaticStep(SdkStepHttp, &StaticInitialize, &StaticTeardown); }

void HTTPModule::StaticInitialize()
{
    s_pModule = new PseudoGlobalVariable<HTTPModule*>(nullptr);
    s_pModuleLock = new CriticalSection();
    HTTPEngineCurlBase::StaticInitialize();
}

void HTTPModule::StaticTeardown()
{
    // The engine base is torn down before the slot and lock, the reverse of the set-up. Nulling
    // the pointers lets GetCurrent answer null afterwards.
    HTTPEngineCurlBase::StaticTeardown();
    delete s_pModule;
    s_pModule = nullptr;
    delete s_pModuleLock;
    s_pModuleLock = nullptr;
}

} // namespace Vexmar
