#pragma once

// Included by the generated UserStorageProtocolDDL.h after _DDL_UserStorageQuery; include that
// header instead.

namespace Vexmar {

// A search of stored content: a type, a query the back end defines, the window of results (the
// first 20 unless set) and the query's parameters.
class UserStorageQuery : public _DDL_UserStorageQuery {
public:
    static constexpr qUnsignedInt32 kDefaultResultSize = 20;

    UserStorageQuery() { m_resultRange.m_uiSize = kDefaultResultSize; }

    void SetParameter(qUnsignedInt32 uiID, const Variant& value) { SetContentProperty(m_parameters, uiID, value); }
    qUnsignedInt32 GetTypeID() const { return m_typeID; }
    void SetTypeID(qUnsignedInt32 uiTypeID) { m_typeID = uiTypeID; }
    qUnsignedInt32 GetQueryID() const { return m_queryID; }
    void SetQueryID(qUnsignedInt32 uiQueryID) { m_queryID = uiQueryID; }
    const ResultRange& GetResultRange() const { return m_resultRange; }
    void SetResultRange(const ResultRange& oRange) { m_resultRange = oRange; }
    std::list<ContentProperty>& GetParameters() { return m_parameters; }
};

} // namespace Vexmar
