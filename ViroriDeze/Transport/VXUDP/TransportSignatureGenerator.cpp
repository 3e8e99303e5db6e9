/*
 * Turns a peer's address, port and connection time into a 32-bit signature. The constructor
 * settles the form once: m_pHash stays null for the plain form and otherwise holds the keyed hash,
 * and GenerateSignature branches on that pointer. The key is drawn per generator, so equal inputs
 * give equal signatures within one generator but, in general, not across two.
 */
#include "ViroriDeze/Transport/VXUDP/TransportSignatureGenerator.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/HMACMD5Checksum.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Transport/Interface/TransportSettings.h"
#include "platform/os/osRandom.h"

namespace Vexmar {

TransportSignatureGenerator::TransportSignatureGenerator()
{
    if (!TransportSettings::AreSignaturesKeyed())
        return;
    qByte abyKey[kKeyLength] = {};
    // The hash is created only after the key is filled, so a failed draw leaves m_pHash null and
    // IsKeyed false.
    if (!platform::os::fillRandom(abyKey, sizeof(abyKey))) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "%s",
                                            "TransportSignatureGenerator: the random source gave no key; "
                                            "signatures use the plain form");
        return;
    }
    m_pHash = new HMACMD5Checksum();
    m_pHash->SetKey(abyKey, sizeof(abyKey));
}

TransportSignatureGenerator::~TransportSignatureGenerator() { delete m_pHash; }

// The plain form ignores the connection time: port 1 and address 0x0A000001 give 0x0A010001.
qUnsignedInt32 TransportSignatureGenerator::GenerateSignature(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort,
                                                              Time tConnectionTime) const
{
    if (m_pHash == nullptr)
        return (static_cast<qUnsignedInt32>(uiPort) << 16) | uiAddress;
    // Address (32 bits), port (16 bits), connection time (64 bits), most significant bit first.
    qByte abyFields[14] = {};
    for (int i = 0; i < 4; ++i)
        abyFields[i] = static_cast<qByte>(uiAddress >> (24 - 8 * i));
    // Shifts fix the byte order whatever the host's: port 0x1234 is stored as 0x12, 0x34.
    abyFields[4] = static_cast<qByte>(uiPort >> 8);
    abyFields[5] = static_cast<qByte>(uiPort);
    const qUnsignedInt64 uiTime = tConnectionTime.GetValue();
    for (int i = 0; i < 8; ++i)
        abyFields[6 + i] = static_cast<qByte>(uiTime >> (56 - 8 * i));
    Buffer oSource(sizeof(abyFields));
    oSource.Write(abyFields, sizeof(abyFields));
    Buffer oDigest(16);
    m_pHash->ComputeChecksum(oSource, oDigest);
    const qByte* pDigest = oDigest.GetData();
    return (static_cast<qUnsignedInt32>(pDigest[0]) << 24) | (static_cast<qUnsignedInt32>(pDigest[1]) << 16) |
           (static_cast<qUnsignedInt32>(pDigest[2]) << 8) | pDigest[3];
}

} // namespace Vexmar
