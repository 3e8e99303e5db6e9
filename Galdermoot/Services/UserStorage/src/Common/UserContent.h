#pragma once

// Included by the generated UserStorageProtocolDDL.h after _DDL_UserContent; include that header
// instead.

namespace Vexmar {

// Gives the property of the id the value: the first entry with that id takes it, else a new entry
// is appended. Ids stay unique while only this adds entries.
inline void SetContentProperty(std::list<ContentProperty>& lstProperties, qUnsignedInt32 uiID, const Variant& value)
{
    for (ContentProperty& oProperty : lstProperties)
        if (oProperty.m_ID == uiID) {
            oProperty.m_value = value;
            return;
        }
    ContentProperty oAdded;
    oAdded.m_ID = uiID;
    oAdded.m_value = value;
    lstProperties.push_back(oAdded);
}

// One item of a player's stored content: its key, its owner and its numbered properties.
class UserContent : public _DDL_UserContent {
public:
    void SetProperty(qUnsignedInt32 uiID, const Variant& value) { SetContentProperty(m_properties, uiID, value); }
    const UserContentKey& GetKey() const { return m_key; }
    void SetKey(const UserContentKey& oKey) { m_key = oKey; }
    qUnsignedInt32 GetTypeID() const { return m_key.m_typeID; }
    void SetTypeID(qUnsignedInt32 uiTypeID) { m_key.m_typeID = uiTypeID; }
    qUnsignedInt64 GetContentID() const { return m_key.m_contentID; }
    void SetContentID(qUnsignedInt64 uiContentID) { m_key.m_contentID = uiContentID; }
    std::list<ContentProperty>& GetProperties() { return m_properties; }
};

} // namespace Vexmar
