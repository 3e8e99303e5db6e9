/*
 * Finds and sets property values by a linear search on the id, so when an id occurs twice both the
 * reader and the writer meet the first entry.
 */
#include "Galdermoot/Services/ZorvanPC/UGC/Common/UserGeneratedContentProtocolDDL.h"

namespace Vexmar {

bool UGCContentWithMetadataBlob::GetProperty(qUnsignedInt32 uiID, Variant* pValue) const
{
    for (const UGCContentProperty& property : m_lstProperties) {
        if (property.m_uiID == uiID) {
            *pValue = property.m_value;
            return true;
        }
    }
    return false;
}

void UGCQuery::SetProperty(qUnsignedInt32 uiID, const Variant& value)
{
    for (UGCContentProperty& property : m_lstProperties) {
        if (property.m_uiID == uiID) {
            property.m_value = value;
            return;
        }
    }
    // Reached only when no entry has the id.
    m_lstProperties.emplace_back(uiID, value);
}

} // namespace Vexmar
