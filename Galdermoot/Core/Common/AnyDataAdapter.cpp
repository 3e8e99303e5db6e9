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

void AnyDataAdapter::DestroyInstance() { delete s_pAnyAdapter.exchange(nullptr); }

bool AnyDataAdapter::RegisterPrototype(Data* pPrototype)
{
    const String strType = pPrototype->GetDataType();
    ScopedCS lock(m_csPrototypes);
    if (FindPrototype(strType) != nullptr)
        return false;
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
    if (const Data* pPrototype = FindPrototype(strType))
        return pPrototype->Clone();
    if (const Data* pDynamic = FindPrototype(String(DynamicData::kTypeName))) {
        Data* pClone = pDynamic->Clone();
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
    DDL::Add(pMessageToSend, pData != nullptr ? pData->GetDataType() : String(nullptr));
    Message oBlock;
    if (pData != nullptr)
        pData->WriteFields(&oBlock);
    Buffer* pBlock = oBlock.GetBuffer();
    DDL::Add(pMessageToSend, pBlock->GetContentSize());
    pMessageToSend->AppendBuffer(*pBlock);
}

bool AnyDataAdapter::ReadHolder(ByteStream* pReceivedMessage, AnyObjectHolder* pHolder)
{
    pHolder->Set(nullptr);
    String strType(nullptr);
    if (!DDL::Extract(pReceivedMessage, &strType))
        return false;
    Buffer* pBlock = new Buffer(Buffer::kPoolBlockSize);
    const bool bBlockRead = DDL::Extract(pReceivedMessage, pBlock);
    if (!bBlockRead || strType.GetLength() == 0) {
        pBlock->Release();
        return bBlockRead;
    }
    if (pBlock->GetContentSize() < Message::kPrefixSize) {
        pBlock->Release();
        DDL::MarkInError(pReceivedMessage);
        return false;
    }
    Data* pData = CreateData(strType);
    if (pData == nullptr) {
        pBlock->Release();
        return true;
    }
    // The block's first word is its own length; the fields follow it.
    Message oFields(pBlock);
    pBlock->Release();
    if (!pData->ReadFields(&oFields) || oFields.HasError()) {
        delete pData;
        DDL::MarkInError(pReceivedMessage);
        return false;
    }
    pHolder->Set(pData);
    return true;
}

} // namespace Vexmar
