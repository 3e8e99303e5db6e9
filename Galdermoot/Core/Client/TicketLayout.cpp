/*
 * Writes and parses the three plaintext records of the ticket authentication through two small
 * stream wrappers, PlainWriter and PlainReader. Each Write method has a Read method that must take
 * the same fields in the same order, as the records carry no tags or version to tell them apart.
 * Readers collect into locals and copy to the caller's outputs only once every field has been
 * read.
 */
#include "Galdermoot/Core/Client/TicketLayout.h"

#include "Galdermoot/Core/Common/DDL.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/ByteStream.h"

namespace Vexmar {

namespace {

// A reading stream over a copy of the plaintext.
class PlainReader {
public:
    explicit PlainReader(const Buffer& oPlain) : m_oCopy(oPlain), m_stream(&m_oCopy) {}

    bool Key(qByte* pKey) { return m_stream.Extract(pKey, 1, TicketLayout::kKeyLength); }
    bool Word(qUnsignedInt32* puiValue) { return DDL::Extract(&m_stream, puiValue); }
    bool Bytes(Buffer* pValue) { return DDL::Extract(&m_stream, pValue); }

private:
    // Declared before the stream, which is built on its address: members are constructed in
    // declaration order, so swapping the two would hand the stream a buffer that does not exist
    // yet.
    Buffer m_oCopy;
    ByteStream m_stream;
};

// A writing stream over the plaintext, emptied first; the same wire forms the reader takes.
class PlainWriter {
public:
    explicit PlainWriter(Buffer& oPlain) : m_stream(&oPlain) { oPlain.Clear(); }

    // The key's first kKeyLength bytes, zero-padded.
    void Key(const ByteArray& oKey)
    {
        qByte abyKey[TicketLayout::kKeyLength] = {};
        // Both bounds matter, as the record's key field has a fixed width. A 5-byte key fills
        // indexes 0 to 4 and leaves 5 to 15 zero; a 20-byte key stops after index 15.
        for (qUnsignedInt32 i = 0; i < TicketLayout::kKeyLength && i < oKey.GetLength(); ++i)
            abyKey[i] = oKey.GetBytes()[i];
        m_stream.Append(abyKey, 1, TicketLayout::kKeyLength);
    }
    void Word(qUnsignedInt32 uiValue) { DDL::Add(&m_stream, uiValue); }
    void Bytes(const Buffer& oValue) { DDL::Add(&m_stream, oValue); }

private:
    ByteStream m_stream;
};

} // namespace

void TicketLayout::WriteTicketData(Buffer& oPlain, qUnsignedInt32 pidOwner, const ByteArray& oSessionKey)
{
    PlainWriter writer(oPlain);
    writer.Word(pidOwner);
    writer.Key(oSessionKey);
}

bool TicketLayout::ReadTicketData(const Buffer& oPlain, qUnsignedInt32* ppidOwner, ByteArray* pSessionKey)
{
    PlainReader reader(oPlain);
    qUnsignedInt32 pidOwner = 0;
    qByte abyKey[kKeyLength];
    // The record takes 4 + 16 = 20 bytes. With 18 bytes the word is read but the key is not, and
    // the method returns before either output is touched.
    if (!reader.Word(&pidOwner) || !reader.Key(abyKey))
        return false;
    *ppidOwner = pidOwner;
    pSessionKey->Assign(abyKey, kKeyLength);
    return true;
}

void TicketLayout::WriteTicketAnswer(Buffer& oPlain, const ByteArray& oSessionKey, qUnsignedInt32 pidTarget,
                                     const Buffer& oTicketData)
{
    PlainWriter writer(oPlain);
    // The key fills bytes 0 to 15 and the target id bytes 16 to 19; the ticket data, the one field
    // of variable length, starts at 20 with its length prefix.
    writer.Key(oSessionKey);
    writer.Word(pidTarget);
    writer.Bytes(oTicketData);
}

bool TicketLayout::ReadTicketAnswer(const Buffer& oPlain, ByteArray* pSessionKey, qUnsignedInt32* ppidTarget,
                                    Buffer* pTicketData)
{
    PlainReader reader(oPlain);
    qByte abyKey[kKeyLength];
    qUnsignedInt32 pidTarget = 0;
    Buffer oTicketData;
    if (!reader.Key(abyKey) || !reader.Word(&pidTarget) || !reader.Bytes(&oTicketData))
        return false;
    // Reached only when the ticket data was read as well, so a caller does not end up with a new
    // key beside an old ticket.
    pSessionKey->Assign(abyKey, kKeyLength);
    *ppidTarget = pidTarget;
    *pTicketData = oTicketData;
    return true;
}

void TicketLayout::WriteAuthenticator(Buffer& oPlain, qUnsignedInt32 pid, qUnsignedInt32 cid, qUnsignedInt32 uiCheck)
{
    PlainWriter writer(oPlain);
    writer.Word(pid);
    writer.Word(cid);
    writer.Word(uiCheck);
}

bool TicketLayout::ReadAuthenticator(const Buffer& oPlain, qUnsignedInt32* ppid, qUnsignedInt32* pcid,
                                     qUnsignedInt32* puiCheck)
{
    PlainReader reader(oPlain);
    qUnsignedInt32 auiValues[3] = {};
    // Three words make 12 bytes. A 10-byte plaintext yields two of them and fails on the third,
    // and the outputs keep their earlier values.
    for (qUnsignedInt32& uiValue : auiValues)
        if (!reader.Word(&uiValue))
            return false;
    *ppid = auiValues[0];
    *pcid = auiValues[1];
    *puiCheck = auiValues[2];
    return true;
}

} // namespace Vexmar
