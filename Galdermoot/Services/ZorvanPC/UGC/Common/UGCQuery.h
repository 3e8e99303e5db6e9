#pragma once

// Included by the generated UserGeneratedContentProtocolDDL.h after _DDL_UGCQuery; include that
// header instead.

namespace Vexmar {

// A search the server defines (its query id) with the caller's parameters and result window;
// a new query asks for the first 20 results.
class UGCQuery : public _DDL_UGCQuery {
public:
    static constexpr qUnsignedInt32 kDefaultRangeSize = 20;

    UGCQuery() { m_resultRange.m_uiSize = kDefaultRangeSize; }

    void SetQueryID(qUnsignedInt32 uiQueryID) { m_uiQueryID = uiQueryID; }
    void SetResultRange(const ResultRange& range) { m_resultRange = range; }
    // Replaces the value of the first property with the id, or appends the property at the end.
    void SetProperty(qUnsignedInt32 uiID, const Variant& value);
};

} // namespace Vexmar
