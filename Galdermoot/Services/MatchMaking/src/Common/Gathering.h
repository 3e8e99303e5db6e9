#pragma once

// Included by the generated MatchMakingProtocolDDL.h after _DDL_Gathering; include that header
// instead.

namespace Vexmar {

// A room of the matchmaking service. Games derive their own kinds, each registered as a
// prototype with the matchmaking client: a received gathering is made from the prototype of its
// type name, and the fields a kind adds follow the ten of every gathering in its byte block.
class Gathering : public _DDL_Gathering {
public:
    static constexpr const qChar* kTypeName = "Gathering";
    static constexpr qUnsignedInt32 kDefaultParticipationPolicy = 1;

    Gathering() { m_uiParticipationPolicy = kDefaultParticipationPolicy; }
    Gathering(const Gathering&) = default;
    Gathering& operator=(const Gathering&) = default;
    virtual ~Gathering() = default;

    // A new, default-made object of the same class: the adapter's factory.
    virtual Gathering* Clone() const { return new Gathering(); }
    virtual String GetDataType() const { return String(kTypeName); }
    virtual bool IsA(const String& strType) const { return String::AreEqual(strType.CStr(), kTypeName); }
    virtual bool IsAKindOf(const String& strType) const { return String::AreEqual(strType.CStr(), kTypeName); }
    virtual void WriteFields(ByteStream* pMessageToSend) const { AddFields(pMessageToSend); }
    virtual bool ReadFields(ByteStream* pReceivedMessage) { return ExtractFields(pReceivedMessage); }
    // Four lines to the SDK's trace log when the category is on: the name, id and description;
    // owner and host; the policy and its argument; flags and state in hexadecimal.
    virtual void Trace(qUnsignedInt32 uiTraceMask) const;

    void SetParticipationPolicy(qUnsignedInt32 uiPolicy, qUnsignedInt32 uiArgument)
    {
        m_uiParticipationPolicy = uiPolicy;
        m_uiPolicyArgument = uiArgument;
    }
    void SetDescription(const String& strDescription) { m_strDescription = strDescription; }
};

} // namespace Vexmar
