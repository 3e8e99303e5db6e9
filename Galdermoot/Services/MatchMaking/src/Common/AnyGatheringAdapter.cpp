/*
 * Keeps gathering prototypes by type name and turns holders into bytes and back. Clients bracket
 * their use with AddClient and RemoveClient, which keep two counts: one decides when the adapter
 * object is made and deleted, the other when its prototypes are filled in and cleared. Reading
 * goes from ReadHolder through CreateGathering to a clone that reads its own fields; writing needs
 * no prototype. The prototype list is guarded by m_csPrototypes.
 */
#include "Galdermoot/Services/MatchMaking/src/Common/AnyGatheringAdapter.h"

#include "Galdermoot/Core/Common/SystemLock.h"
#include "Galdermoot/Services/MatchMaking/src/Common/DynamicGathering.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <atomic>

namespace Vexmar {

namespace {

// Made by the first client and deleted after the last, under the system lock.
AnyGatheringAdapter* s_pAdapter = nullptr;
// The step from 0 to 1 makes the adapter and the step from 1 to 0 deletes it, so two clients share
// one object that goes with the second removal.
qUnsignedInt32 s_uiCreationCount = 0;
// The adapter the holders read and write through, set while a client uses it.
std::atomic<AnyGatheringAdapter*> s_pAnyAdapter{nullptr};

// Gives comparisons and "%s" a real pointer; a null type name therefore matches an empty one.
const qChar* TextOf(const String& strText) { return strText.IsNull() ? "" : strText.CStr(); }

} // namespace

AnyGatheringAdapter::~AnyGatheringAdapter() { UnregisterAllPrototypes(); }

// The caller must hold m_csPrototypes. The adapter still owns the gathering returned.
Gathering* AnyGatheringAdapter::FindLocked(const String& strType) const
{
    for (Gathering* pPrototype : m_vPrototypes)
        if (String::AreEqual(TextOf(pPrototype->GetDataType()), TextOf(strType)))
            return pPrototype;
    return nullptr;
}

bool AnyGatheringAdapter::RegisterPrototype(Gathering* pPrototype)
{
    const String strType = pPrototype->GetDataType();
    // Lookup and insertion share one lock, so two threads cannot both add the same type name.
    ScopedCS lock(m_csPrototypes);
    if (FindLocked(strType) != nullptr)
        return false;
    // A trial clone shows whether the prototype makes its own type. A subclass that reports "Foo"
    // but inherits Gathering::Clone yields a "Gathering" and is refused, as is one whose clone is
    // null.
    Gathering* pClone = pPrototype->Clone();
    const bool bSameType = pClone != nullptr && String::AreEqual(TextOf(pClone->GetDataType()), TextOf(strType));
    delete pClone;
    if (!bSameType) {
        if (EventLog::Admits(EventLog::Fatal))
            EventLog::GetInstance()->Printf(EventLog::Fatal,
                                            "Prototype for gathering %s wasn't registered.  It produces invalid clones",
                                            TextOf(strType));
        return false;
    }
    m_vPrototypes.push_back(pPrototype);
    return true;
}

// The lock covers only the search; the pointer returned stays the adapter's and is valid until
// that prototype is unregistered.
Gathering* AnyGatheringAdapter::FindPrototype(const String& strType) const
{
    ScopedCS lock(m_csPrototypes);
    return FindLocked(strType);
}

Gathering* AnyGatheringAdapter::CreateGathering(const String& strType) const
{
    ScopedCS lock(m_csPrototypes);
    if (const Gathering* pPrototype = FindLocked(strType))
        return pPrototype->Clone();
    // For a type "Foo" without a prototype, the result is a DynamicGathering renamed to "Foo"
    // below, so it is later written back under that name. The caller owns it.
    const Gathering* pPrototype = FindLocked(String(DynamicGathering::kTypeName));
    if (pPrototype == nullptr) {
        if (EventLog::Admits(EventLog::Fatal))
            EventLog::GetInstance()->Printf(EventLog::Fatal, "Prototype for gathering of type %s wasn't found",
                                            TextOf(strType));
        VX_SYSTEMCHECK_TEXT(pPrototype != nullptr, "pPrototype!=NULL");
        return nullptr;
    }
    Gathering* pClone = pPrototype->Clone();
    // The prototype under this name could be of another class, or its clone null; both give a null
    // pDyn, and deleting a null pClone does nothing.
    auto* pDyn = dynamic_cast<DynamicGathering*>(pClone);
    if (pDyn == nullptr) {
        delete pClone;
        return nullptr;
    }
    pDyn->SetGatheringType(strType);
    VX_SYSTEMCHECK_TEXT(String::AreEqual(TextOf(pDyn->GetGatheringType()), TextOf(strType)),
                        "pDyn->GetGatheringType()==strType");
    return pDyn;
}

bool AnyGatheringAdapter::UnregisterPrototype(const String& strType)
{
    ScopedCS lock(m_csPrototypes);
    for (auto it = m_vPrototypes.begin(); it != m_vPrototypes.end(); ++it) {
        if (String::AreEqual(TextOf((*it)->GetDataType()), TextOf(strType))) {
            delete *it;
            m_vPrototypes.erase(it);
            return true;
        }
    }
    return false;
}

void AnyGatheringAdapter::UnregisterAllPrototypes()
{
    ScopedCS lock(m_csPrototypes);
    for (Gathering* pPrototype : m_vPrototypes)
        delete pPrototype;
    // Clearing the deleted pointers lets this run again, as it does when the destructor follows
    // RemoveClient.
    m_vPrototypes.clear();
}

void AnyGatheringAdapter::WriteHolder(ByteStream* pMessageToSend, const GatheringHolder& oHolder) const
{
    const Gathering* pGathering = oHolder.Get();
    // An empty holder is written as a null type name, with no fields added to the block.
    DDL::AddHeld(pMessageToSend, pGathering != nullptr ? pGathering->GetDataType() : String(nullptr),
                 [pGathering](ByteStream* pBlock) {
                     if (pGathering != nullptr)
                         pGathering->WriteFields(pBlock);
                 });
}

bool AnyGatheringAdapter::ReadHolder(ByteStream* pReceivedMessage, GatheringHolder* pHolder) const
{
    // Emptied first, so a failed read does not leave the earlier gathering in the holder.
    pHolder->Set(nullptr);
    // Declared outside the lambda because reading the fields can fail after the object is made;
    // the holder takes it only on Held::Read, and otherwise it is deleted below.
    Gathering* pGathering = nullptr;
    const DDL::Held eHeld = DDL::ExtractHeld(pReceivedMessage, [&](const String& strType, ByteStream* pFields) {
        pGathering = CreateGathering(strType);
        if (pGathering == nullptr)
            return DDL::Held::NoRecord;
        return pGathering->ReadFields(pFields) ? DDL::Held::Read : DDL::Held::Lacking;
    });
    if (eHeld == DDL::Held::Read) {
        pHolder->Set(pGathering);
        return true;
    }
    delete pGathering;
    // No object to read into: the call fails rather than hand back a holder short of its gathering.
    if (eHeld == DDL::Held::NoRecord)
        DDL::MarkInError(pReceivedMessage);
    return eHeld == DDL::Held::Empty;
}

void AnyGatheringAdapter::AddClient()
{
    // Where there is a system lock, holding it to the end keeps another client's RemoveClient from
    // deleting the adapter while this one joins.
    ScopedOptionalCS systemLock(CurrentSystemLock());
    if (s_uiCreationCount++ == 0)
        s_pAdapter = new AnyGatheringAdapter();
    AnyGatheringAdapter* pAdapter = s_pAdapter;
    ScopedCS lock(pAdapter->m_csPrototypes);
    s_pAnyAdapter.store(pAdapter);
    if (++pAdapter->m_uiUserCount != 1)
        return;
    // RegisterPrototype takes m_csPrototypes again while it is held here, so the critical section
    // must let its own thread re-enter.
    for (Gathering* pBuiltIn : {new Gathering(), static_cast<Gathering*>(new DynamicGathering())}) {
        if (!pAdapter->RegisterPrototype(pBuiltIn)) {
            VX_SYSTEMCHECK_TEXT(false, "false");
            delete pBuiltIn;
        }
    }
}

void AnyGatheringAdapter::RemoveClient()
{
    AnyGatheringAdapter* pAdapter = s_pAdapter;
    if (pAdapter == nullptr)
        return;
    {
        // The inner scope frees this lock before the delete below, because the lock is a member of
        // the object being deleted.
        ScopedCS lock(pAdapter->m_csPrototypes);
        if (pAdapter->m_uiUserCount > 0 && --pAdapter->m_uiUserCount == 0) {
            pAdapter->UnregisterAllPrototypes();
            s_pAnyAdapter.store(nullptr);
        }
    }
    ScopedOptionalCS systemLock(CurrentSystemLock());
    if (s_uiCreationCount > 0 && --s_uiCreationCount == 0) {
        delete s_pAdapter;
        s_pAdapter = nullptr;
    }
}

// Takes no lock and adds no user, so the pointer is good only while some client remains added.
AnyGatheringAdapter* AnyGatheringAdapter::GetInstance() { return s_pAnyAdapter.load(); }

qUnsignedInt32 AnyGatheringAdapter::GetCreationCount()
{
    ScopedOptionalCS systemLock(CurrentSystemLock());
    return s_uiCreationCount;
}

qUnsignedInt32 AnyGatheringAdapter::GetUserCount() const
{
    ScopedCS lock(m_csPrototypes);
    return m_uiUserCount;
}

} // namespace Vexmar
