/*
 * Turns type names into records and moves records between holders and byte streams.
 * RegisterPrototype keeps one owned prototype for a type name, and CreateData clones the match or
 * falls back to a DynamicData clone that takes on the requested name. ReadHolder gets its record
 * from CreateData and lets it read its own fields; WriteHolder is the reverse. One lock guards the
 * prototype list and is entered again by nested calls, so it must be recursive.
 */
#include "Galdermoot/Core/Common/AnyDataAdapter.h"

#include "Galdermoot/Core/Common/AnyObjectHolder.h"
#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/DynamicData.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/Message.h"

#include <atomic>

namespace Vexmar {

namespace {

std::atomic<AnyDataAdapter*> s_pAnyAdapter{nullptr};

void Trace(const qChar* szText, const String& strName)
{
    if (!TraceLog::Admits(TRACE_ALWAYS))
        return;
    StringStream line;
    line << szText << strName;
    TraceLog::GetInstance()->Printf("%s", line.CStr());
}

} // namespace

AnyDataAdapter::~AnyDataAdapter()
{
    for (Data* pPrototype : m_vPrototypes)
        delete pPrototype;
}

AnyDataAdapter* AnyDataAdapter::GetInstance() { return s_pAnyAdapter.load(); }

void AnyDataAdapter::CreateInstance()
{
    if (s_pAnyAdapter.load() == nullptr)
        s_pAnyAdapter.store(new AnyDataAdapter());
}

// The pointer is cleared before the delete starts, so GetInstance already answers null while the
// prototypes are being deleted.
void AnyDataAdapter::DestroyInstance() { delete s_pAnyAdapter.exchange(nullptr); }

bool AnyDataAdapter::RegisterPrototype(Data* pPrototype)
{
    const String strType = pPrototype->GetDataType();
    ScopedCS lock(m_csPrototypes);
    // The lock is held from this check to the push_back, so two threads cannot both register the
    // same name. On a false answer the caller still owns its prototype.
    if (FindPrototype(strType) != nullptr)
        return false;
    // A trial clone is made and thrown away to check the type name. A record class that inherits
    // its base's Clone would produce objects with the base's name, and received fields would then
    // be read by the wrong class.
    Data* pClone = pPrototype->Clone();
    const bool bSameType = pClone != nullptr && String::AreEqual(pClone->GetDataType().CStr(), strType.CStr());
    delete pClone;
    if (!bSameType) {
        if (EventLog::Admits(EventLog::Fatal))
            EventLog::GetInstance()->Printf(EventLog::Fatal,
                                            "Prototype for Data %s wasn't registered.  It produces invalid clones",
                                            strType.CStr());
        return false;
    }
    m_vPrototypes.push_back(pPrototype);
    return true;
}

bool AnyDataAdapter::UnregisterPrototype(const String& strType)
{
    Trace("Unregisters prototype ", strType);
    ScopedCS lock(m_csPrototypes);
    for (auto it = m_vPrototypes.begin(); it != m_vPrototypes.end(); ++it) {
        if (!String::AreEqual((*it)->GetDataType().CStr(), strType.CStr()))
            continue;
        Trace("Found prototype ", strType);
        // The list owns its prototypes, so pointers that FindPrototype gave out earlier for this
        // type are dangling from here on.
        delete *it;
        m_vPrototypes.erase(it);
        return true;
    }
    return false;
}

Data* AnyDataAdapter::FindPrototype(const String& strType) const
{
    ScopedCS lock(m_csPrototypes);
    for (Data* pPrototype : m_vPrototypes)
        if (String::AreEqual(pPrototype->GetDataType().CStr(), strType.CStr()))
            return pPrototype;
    return nullptr;
}

Data* AnyDataAdapter::CreateData(const String& strType) const
{
    ScopedCS lock(m_csPrototypes);
    // Cloned while the lock is still held, so the prototype cannot be unregistered in the middle
    // of the copy.
    if (const Data* pPrototype = FindPrototype(strType))
        return pPrototype->Clone();
    if (const Data* pDynamic = FindPrototype(String(DynamicData::kTypeName))) {
        Data* pClone = pDynamic->Clone();
        // A prototype may carry the DynamicData name without being of that class; its clone cannot
        // take another type name, so it is deleted and the type counts as not found.
        if (auto* pDyn = dynamic_cast<DynamicData*>(pClone)) {
            pDyn->SetDataType(strType);
            VX_SYSTEMCHECK_TEXT(String::AreEqual(pDyn->GetDataType().CStr(), strType.CStr()), "pDyn->GetDataType()==strType");
            return pDyn;
        }
        delete pClone;
    }
    if (EventLog::Admits(EventLog::Fatal))
        EventLog::GetInstance()->Printf(EventLog::Fatal, "Prototype for Data of type %s wasn't found", strType.CStr());
    return nullptr;
}

void AnyDataAdapter::WriteHolder(ByteStream* pMessageToSend, const AnyObjectHolder& oHolder)
{
    const Data* pData = oHolder.Get();
    DDL::AddHeld(pMessageToSend, pData != nullptr ? pData->GetDataType() : String(nullptr),
                 [pData](ByteStream* pBlock) {
                     if (pData != nullptr)
                         pData->WriteFields(pBlock);
                 });
}

bool AnyDataAdapter::ReadHolder(ByteStream* pReceivedMessage, AnyObjectHolder* pHolder)
{
    // Emptied first, so that a block that cannot be read does not leave the holder with its
    // earlier record.
    pHolder->Set(nullptr);
    Data* pData = nullptr;
    const DDL::Held eHeld = DDL::ExtractHeld(pReceivedMessage, [&](const String& strType, ByteStream* pFields) {
        pData = CreateData(strType);
        // No record could be made for this name, which is not a read error: NoRecord leaves the
        // holder empty and the method still answers true.
        if (pData == nullptr)
            return DDL::Held::NoRecord;
        return pData->ReadFields(pFields) ? DDL::Held::Read : DDL::Held::Lacking;
    });
    // The holder receives the record only after a full read. With Lacking, the partly read record
    // is deleted and the answer is false; with no record, pData is null and the delete does
    // nothing.
    if (eHeld == DDL::Held::Read)
        pHolder->Set(pData);
    else
        delete pData;
    // A type without a prototype is skipped, the stream kept in step.
    return eHeld != DDL::Held::Lacking;
}

} // namespace Vexmar
