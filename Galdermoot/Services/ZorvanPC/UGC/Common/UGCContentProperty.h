#pragma once

// Included by the generated UserGeneratedContentProtocolDDL.h after _DDL_UGCContentProperty;
// include that header instead.

namespace Vexmar {

// One numbered property of a shared content; a new one holds the signed integer 0.
class UGCContentProperty : public _DDL_UGCContentProperty {
public:
    UGCContentProperty() { m_value = Variant(qInt64(0)); }
    UGCContentProperty(qUnsignedInt32 uiID, const Variant& value)
    {
        m_uiID = uiID;
        m_value = value;
    }
};

} // namespace Vexmar
