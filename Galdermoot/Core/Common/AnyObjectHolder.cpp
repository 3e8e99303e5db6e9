/*
 * Gives the holder its deep-copy and ownership behaviour and puts it on the wire. A held record
 * has one owner: copying clones it, moving and Release hand the pointer over, and Set and the
 * destructor delete it. The DDL functions leave the wire form to the process's AnyDataAdapter.
 */
#include "Galdermoot/Core/Common/AnyObjectHolder.h"

#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/DDL.h"
#include "Galdermoot/Core/Common/Data.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

AnyObjectHolder::AnyObjectHolder(const AnyObjectHolder& other)
    : m_pData(other.m_pData != nullptr ? other.m_pData->Clone() : nullptr)
{
}

AnyObjectHolder& AnyObjectHolder::operator=(const AnyObjectHolder& other)
{
    if (this != &other)
        Set(other.m_pData != nullptr ? other.m_pData->Clone() : nullptr);
    return *this;
}

AnyObjectHolder& AnyObjectHolder::operator=(AnyObjectHolder&& other) noexcept
{
    // Without this test a self-move would delete the record and then lose the pointer.
    if (this != &other) {
        delete m_pData;
        m_pData = other.m_pData;
        other.m_pData = nullptr;
    }
    return *this;
}

AnyObjectHolder::~AnyObjectHolder() { delete m_pData; }

void AnyObjectHolder::Set(Data* pData)
{
    // Setting the record already held must do nothing, or m_pData would point to a deleted object.
    if (pData == m_pData)
        return;
    delete m_pData;
    m_pData = pData;
}

Data* AnyObjectHolder::Release()
{
    Data* pData = m_pData;
    m_pData = nullptr;
    return pData;
}

String AnyObjectHolder::GetTypeName() const
{
    return m_pData != nullptr ? m_pData->GetDataType() : String(nullptr);
}

namespace DDL {

void Add(ByteStream* pMessageToSend, const AnyObjectHolder& value)
{
    AnyDataAdapter* pAdapter = AnyDataAdapter::GetInstance();
    VX_SYSTEMCHECK_TEXT(pAdapter != nullptr, "s_pAnyAdapter!=NULL");
    if (pAdapter != nullptr)
        pAdapter->WriteHolder(pMessageToSend, value);
}

bool Extract(ByteStream* pReceivedMessage, AnyObjectHolder* pValue)
{
    AnyDataAdapter* pAdapter = AnyDataAdapter::GetInstance();
    VX_SYSTEMCHECK_TEXT(pAdapter != nullptr, "s_pAnyAdapter!=NULL");
    // Without an adapter the answer is false and pValue stays as it was.
    return pAdapter != nullptr && pAdapter->ReadHolder(pReceivedMessage, pValue);
}

} // namespace DDL
} // namespace Vexmar
