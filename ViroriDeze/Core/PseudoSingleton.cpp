/*
 * Files a record per type and instance context in the InstanceTable and finds its owner again.
 * Each thread has a current context, which can be set only between StartUpContextMap and
 * ShutDownContextMap. Register uses that context, SetOwner then names the object, and
 * GetCurrentInstance returns it. Changes to the table are made under the global lock.
 */
#include "ViroriDeze/Core/PseudoSingleton.h"

#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemError.h"
#include "ViroriDeze/Platform/Core/ThreadVariable.h"

namespace Vexmar {

namespace {
// While this is null, each thread counts as being in context 0.
ThreadVariable<qInstanceContext>* s_pThreadContexts = nullptr;
} // namespace

void PseudoSingleton::StartUpContextMap()
{
    if (s_pThreadContexts == nullptr)
        s_pThreadContexts = new ThreadVariable<qInstanceContext>(0);
}

void PseudoSingleton::ShutDownContextMap()
{
    delete s_pThreadContexts;
    s_pThreadContexts = nullptr;
}

bool PseudoSingleton::Register(qInstanceType icInstanceType)
{
    ScopedOptionalCS lock(SdkSwitches::GlobalLock());
    const qInstanceContext icContext = GetCurrentContext();
    if (!InstanceTable::Register(this, icInstanceType, icContext))
        return false;
    // Remembered because the thread that unregisters may be in another context by then; the entry
    // must be removed from where it was made.
    m_icContext = icContext;
    m_icInstanceType = icInstanceType;
    // SetOwner has to follow Register: an owner set earlier is lost here, and lookups return null
    // until a new one is set.
    m_pOwner = nullptr;
    m_bRegistered = true;
    return true;
}

void PseudoSingleton::Unregister()
{
    // A second call, or one after a failed Register, does nothing.
    if (!m_bRegistered)
        return;
    ScopedOptionalCS lock(SdkSwitches::GlobalLock());
    InstanceTable::Unregister(this, m_icInstanceType, m_icContext);
    m_bRegistered = false;
}

qInstanceContext PseudoSingleton::GetCurrentContext()
{
    return s_pThreadContexts != nullptr ? s_pThreadContexts->Get() : 0;
}

bool PseudoSingleton::SetCurrentContext(qInstanceContext icContext)
{
    if (!SdkSwitches::AreContextsEnabled() || s_pThreadContexts == nullptr) {
        SystemError::Signal(SystemError::WrongState);
        return false;
    }
    s_pThreadContexts->Set(icContext);
    return true;
}

void* PseudoSingleton::GetCurrentInstance(qInstanceType icInstanceType)
{
    PseudoSingleton* record = nullptr;
    // With contexts disabled, the thread's own setting is ignored.
    const qInstanceContext icContext = SdkSwitches::AreContextsEnabled() ? GetCurrentContext() : 0;
    if (icContext != 0)
        record = InstanceTable::GetInstance(icInstanceType, icContext);
    else
        record = InstanceTable::DefaultContext().Get(icInstanceType);
    // A slot may hold null or the invalid marker instead of a record, and neither may be
    // dereferenced.
    if (record == nullptr || record == InstanceTable::kInvalidInstance)
        return nullptr;
    return record->GetOwner();
}

bool PseudoSingleton::IsValidContext(qInstanceContext icContext)
{
    ScopedOptionalCS lock(SdkSwitches::GlobalLock());
    return InstanceTable::IsValidContext(icContext);
}

qUnsignedInt32 PseudoSingleton::GetNbExtraContexts()
{
    ScopedOptionalCS lock(SdkSwitches::GlobalLock());
    return InstanceTable::GetNbExtraContexts();
}

} // namespace Vexmar
