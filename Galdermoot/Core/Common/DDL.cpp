/*
 * Encodes and decodes the values that messages carry. Fixed-size values go through AddRaw and
 * ExtractRaw as plain bytes; texts, buffers, variants and held records add a count or tag in front
 * and are built from the same primitives. Each Extract has to mirror its Add in width and order,
 * since the stream holds no field names to resynchronise by. Reading reports a shortage by
 * answering false, and content that is present but unusable is flagged with MarkInError so that
 * the whole message counts as bad. Text encoding depends on one process-wide setting, read through
 * StringsAreLatin1.
 */
#include "Galdermoot/Core/Common/DDL.h"

#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/StringConversion.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Message.h"

#include <atomic>
#include <vector>

namespace Vexmar {
namespace DDL {

namespace {

// Copies the value's bytes as they lie in memory, without any byte swapping, so T must be a plain
// type whose size and byte order both ends share.
template <typename T>
void AddRaw(ByteStream* pMessageToSend, const T& value)
{
    VX_SYSTEMCHECK_TEXT(pMessageToSend != nullptr, "pMessageToSend != NULL");
    if (pMessageToSend != nullptr)
        pMessageToSend->Append(&value, sizeof(T), 1);
}

// The value is written only when all of its bytes were there.
template <typename T>
bool ExtractRaw(ByteStream* pReceivedMessage, T* pValue)
{
    // A null stream counts as a failed read.
    VX_SYSTEMCHECK_TEXT(pReceivedMessage != nullptr, "pReceivedMessage != NULL");
    if (pReceivedMessage == nullptr)
        return false;
    T read{};
    if (!pReceivedMessage->Extract(&read, sizeof(T), 1))
        return false;
    *pValue = read;
    return true;
}

// The count sent for a text of this length: the NUL included, capped.
qUnsignedInt32 WireCount(qUnsignedInt32 uiLength)
{
    // The text "abc" has length 3 and is sent with count 4. The cap keeps the count within the 16
    // bits that the string form has for it.
    if (uiLength + 1 <= kMaxStringCount)
        return uiLength + 1;
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error,
                                        "String is too long and was truncated to 65535 bytes. Original size: %u",
                                        uiLength + 1);
    return kMaxStringCount;
}

} // namespace

// Asks for more bytes than a message can hold, which puts the stream into its error state. Later
// HasError tests then see a bad message although the bytes themselves were there.
void MarkInError(ByteStream* pStream)
{
    if (!pStream->HasError())
        pStream->CanExtract(0xFFFFFFFFu);
}

namespace {
std::atomic<const SystemSetting*> s_pEncodingSetting{nullptr};
} // namespace

// The pointer is kept, not the setting, so the setting must outlive later string coding. It is
// atomic because strings may be coded on other threads meanwhile.
void BindEncodingSetting(const SystemSetting* pSetting) { s_pEncodingSetting.store(pSetting); }

bool StringsAreLatin1()
{
    const SystemSetting* pSetting = s_pEncodingSetting.load();
    // With nothing bound, the setting is looked up by name on each call and the result is not
    // stored. GetList is tested first so that no search runs before a list exists.
    if (pSetting == nullptr && SystemSetting::GetList() != nullptr)
        pSetting = SystemSetting::Find("ConnectionEncoding");
    // Only a setting with value 0 selects Latin-1; without a setting texts stay UTF-8.
    return pSetting != nullptr && pSetting->GetValue() == 0;
}

// Travels as one byte, 1 or 0, whatever size bool has here.
void Add(ByteStream* s, bool bValue) { AddRaw<qByte>(s, bValue ? 1 : 0); }
void Add(ByteStream* s, std::int8_t value) { AddRaw(s, value); }
void Add(ByteStream* s, qByte value) { AddRaw(s, value); }
void Add(ByteStream* s, qInt16 value) { AddRaw(s, value); }
void Add(ByteStream* s, qUnsignedInt16 value) { AddRaw(s, value); }
void Add(ByteStream* s, qInt32 value) { AddRaw(s, value); }
void Add(ByteStream* s, qUnsignedInt32 value) { AddRaw(s, value); }
void Add(ByteStream* s, qInt64 value) { AddRaw(s, value); }
void Add(ByteStream* s, qUnsignedInt64 value) { AddRaw(s, value); }
void Add(ByteStream* s, qDouble value) { AddRaw(s, value); }
void Add(ByteStream* s, qReal value) { AddRaw(s, value); }
// Only the 32-bit return code travels; the file and line of the result stay behind.
void Add(ByteStream* s, const Result& value) { AddRaw(s, static_cast<qUnsignedInt32>(value.GetReturnCode())); }
void Add(ByteStream* s, const DateTime& value) { AddRaw(s, value.GetValue()); }

// A 16-bit count, then the bytes with their NUL. Null is sent as count 0 alone, while an empty
// text has count 1 and a single NUL, so the two stay distinct on the wire.
void Add(ByteStream* pMessageToSend, const qChar* szValue)
{
    if (szValue == nullptr) {
        AddRaw<qUnsignedInt16>(pMessageToSend, 0);
        return;
    }
    const qUnsignedInt32 uiCount = WireCount(static_cast<qUnsignedInt32>(std::strlen(szValue)));
    AddRaw(pMessageToSend, static_cast<qUnsignedInt16>(uiCount));
    if (pMessageToSend == nullptr)
        return;
    // An "é" is two bytes in UTF-8, so its count is 3; converted it is one byte, and the three
    // bytes sent are E9 00 00.
    if (StringsAreLatin1()) {
        // The count stays the UTF-8 one; the bytes after the converted text's NUL are zero.
        std::vector<qChar> converted(uiCount, 0);
        StringConversion::Utf8ToLatin1(szValue, converted.data(), uiCount);
        pMessageToSend->Append(converted.data(), 1, uiCount);
        return;
    }
    // Copies one byte less than the count and adds the NUL separately, so that a truncated text is
    // terminated too.
    pMessageToSend->Append(szValue, 1, uiCount - 1);
    pMessageToSend->AppendByte(0);
}

void Add(ByteStream* pMessageToSend, const String& value) { Add(pMessageToSend, value.CStr()); }

// A count precedes the content, unlike the BufferTail form below.
void Add(ByteStream* pMessageToSend, const Buffer& value)
{
    AddRaw(pMessageToSend, value.GetContentSize());
    if (pMessageToSend != nullptr)
        pMessageToSend->AppendBuffer(value);
}

// No count is written: the reader takes everything up to the end of the message, so a tail has to
// be the last value added.
void Add(ByteStream* pMessageToSend, const BufferTail& value)
{
    VX_SYSTEMCHECK_TEXT(pMessageToSend != nullptr, "pMessageToSend != NULL");
    if (pMessageToSend != nullptr && value.m_oBuffer.GetContentSize() != 0)
        pMessageToSend->AppendBuffer(value.m_oBuffer);
}

void Add(ByteStream* pMessageToSend, const StationURL& value)
{
    // The text form is regenerated on demand, which does not change the address it names.
    Add(pMessageToSend, const_cast<StationURL&>(value).GetText());
}

// One tag byte, then the value in the form of its own type. An empty variant is the tag alone.
void Add(ByteStream* pMessageToSend, const Variant& value)
{
    const qUnsignedInt32 uiTag = value.GetDataType();
    AddRaw(pMessageToSend, static_cast<qByte>(uiTag));
    switch (uiTag) {
    case Variant::TypeNone:
        break;
    case Variant::TypeInt64:
        Add(pMessageToSend, value.GetInt64Value());
        break;
    case Variant::TypeDouble:
        Add(pMessageToSend, value.GetDoubleValue());
        break;
    case Variant::TypeBool:
        Add(pMessageToSend, value.GetBoolValue());
        break;
    case Variant::TypeString:
        Add(pMessageToSend, value.GetStringValue());
        break;
    case Variant::TypeDateTime:
        Add(pMessageToSend, value.GetDateTimeValue());
        break;
    case Variant::TypeUInt64:
        Add(pMessageToSend, value.GetUInt64Value());
        break;
    default:
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "Unknown variant. Variant Type is: %u", uiTag);
        VX_SYSTEMCHECK_TEXT(false, "false && _T(\"Unknown variant\")");
        break;
    }
}

bool Extract(ByteStream* s, bool* pValue)
{
    // Read as a byte and compared with 0, so any non-zero byte becomes true and no odd bit pattern
    // ends up in a bool.
    qByte byRead = 0;
    if (!ExtractRaw(s, &byRead))
        return false;
    *pValue = byRead != 0;
    return true;
}

bool Extract(ByteStream* s, std::int8_t* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qByte* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qInt16* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qUnsignedInt16* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qInt32* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qUnsignedInt32* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qInt64* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qUnsignedInt64* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qDouble* pValue) { return ExtractRaw(s, pValue); }
bool Extract(ByteStream* s, qReal* pValue) { return ExtractRaw(s, pValue); }
bool ExtractCount(ByteStream* s, qUnsignedInt32* puiCount) { return ExtractRaw(s, puiCount); }

// The file and line of the new result name this place, since the sender transmits just the code.
bool Extract(ByteStream* s, Result* pValue)
{
    qUnsignedInt32 uiCode = 0;
    if (!ExtractRaw(s, &uiCode))
        return false;
    *pValue = Result(static_cast<qResult>(uiCode), __FILE__, __LINE__);
    return true;
}

bool Extract(ByteStream* s, DateTime* pValue)
{
    qUnsignedInt64 ui64Packed = 0;
    if (!ExtractRaw(s, &ui64Packed))
        return false;
    *pValue = DateTime(ui64Packed);
    return true;
}

// The target is replaced only on a complete read. A null text (count 0) answers true and leaves
// the target unchanged, so a caller that needs to see null must pass in a null string, as
// ExtractHeld does.
bool Extract(ByteStream* pReceivedMessage, String* pValue)
{
    VX_SYSTEMCHECK_TEXT(pReceivedMessage != nullptr && pValue != nullptr, "pReceivedMessage != NULL && pValue != NULL");
    if (pReceivedMessage == nullptr || pValue == nullptr)
        return false;
    qUnsignedInt16 uiCount = 0;
    if (!ExtractRaw(pReceivedMessage, &uiCount))
        return false;
    if (uiCount == 0)
        return true;
    // Tested before the allocation, so that a count beyond the remaining bytes fails without
    // reserving memory.
    if (!pReceivedMessage->CanExtract(uiCount))
        return false;
    // One more than the count: a text whose last byte is not a NUL still ends.
    qChar* szRead = qSpecialNewArray(uiCount + 1u, __FILE__, __LINE__);
    pReceivedMessage->Extract(szRead, 1, uiCount);
    szRead[uiCount] = 0;
    if (StringsAreLatin1()) {
        // A Latin-1 character takes at most two bytes in UTF-8, so count 3 needs at most 2 * 3 + 1
        // = 7 bytes with the NUL.
        qChar* szUtf8 = qSpecialNewArray(2u * uiCount + 1u, __FILE__, __LINE__);
        StringConversion::Latin1ToUtf8(szRead, szUtf8, 2u * uiCount + 1u);
        qSpecialDeleteArray(szRead);
        szRead = szUtf8;
    }
    *pValue = String::Adopt(szRead);
    return true;
}

bool Extract(ByteStream* pReceivedMessage, Buffer* pValue)
{
    qUnsignedInt32 uiCount = 0;
    if (!ExtractRaw(pReceivedMessage, &uiCount))
        return false;
    if (!pReceivedMessage->CanExtract(uiCount))
        return false;
    const Buffer* pSource = pReceivedMessage->GetBuffer();
    pValue->Write(pSource->GetData() + pReceivedMessage->GetReadPosition(), uiCount);
    // The bytes were copied straight from the underlying buffer, which does not move the read
    // position; without the Seek the next value would be read from the same bytes.
    pReceivedMessage->Seek(pReceivedMessage->GetReadPosition() + uiCount);
    return true;
}

bool Extract(ByteStream* pReceivedMessage, BufferTail* pValue)
{
    VX_SYSTEMCHECK_TEXT(pReceivedMessage != nullptr, "pReceivedMessage != NULL");
    if (pReceivedMessage == nullptr)
        return false;
    const Buffer* pSource = pReceivedMessage->GetBuffer();
    const qUnsignedInt32 uiPosition = pReceivedMessage->GetReadPosition();
    const qUnsignedInt32 uiContent = pSource->GetContentSize();
    // At the end of the message there is no tail: the answer is still true and the target buffer
    // is not written.
    if (uiPosition < uiContent) {
        pValue->m_oBuffer.Write(pSource->GetData() + uiPosition, uiContent - uiPosition);
        pReceivedMessage->Seek(uiContent);
    }
    return true;
}

// Sends the type name, the block's size and the block. The fields are first written to a message
// of their own, because their size must be known before they are sent. That size includes the
// message's length prefix, which ExtractHeld counts on.
void AddHeld(ByteStream* pMessageToSend, const String& strType, const std::function<void(ByteStream*)>& writeFields)
{
    Add(pMessageToSend, strType);
    Message oBlock;
    writeFields(&oBlock);
    Buffer* pBlock = oBlock.GetBuffer();
    Add(pMessageToSend, pBlock->GetContentSize());
    pMessageToSend->AppendBuffer(*pBlock);
}

// Answers Lacking when the data is short or unreadable, Empty when there is no type name, and
// otherwise what readRecord says. The callback gets a stream limited to the block, so it cannot
// read into the values that follow the record.
Held ExtractHeld(ByteStream* pReceivedMessage, const std::function<Held(const String&, ByteStream*)>& readRecord)
{
    String strType(nullptr);
    if (!Extract(pReceivedMessage, &strType))
        return Held::Lacking;
    Buffer* pBlock = new Buffer(Buffer::kPoolBlockSize);
    // The block is taken out before the type name is judged. The outer stream therefore stands
    // behind the record even when it is empty or readRecord does not read its fields.
    if (!Extract(pReceivedMessage, pBlock)) {
        pBlock->Release();
        return Held::Lacking;
    }
    if (strType.GetLength() == 0) {
        pBlock->Release();
        return Held::Empty;
    }
    // A block shorter than the prefix cannot be wrapped in a Message.
    if (pBlock->GetContentSize() < Message::kPrefixSize) {
        pBlock->Release();
        MarkInError(pReceivedMessage);
        return Held::Lacking;
    }
    // The block's first word is its own length; the fields follow it.
    Message oFields(pBlock);
    // Gives up this function's reference; oFields keeps the buffer for the reads below.
    pBlock->Release();
    Held eHeld = readRecord(strType, &oFields);
    // A record that claims to be read but ran past the end of its block is not complete. The error
    // sits on the inner stream, so it is passed on to the outer one below.
    if (eHeld == Held::Read && oFields.HasError())
        eHeld = Held::Lacking;
    if (eHeld == Held::Lacking)
        MarkInError(pReceivedMessage);
    return eHeld;
}

// Travels as text; the address is assigned only after the text was read.
bool Extract(ByteStream* pReceivedMessage, StationURL* pValue)
{
    String strText;
    if (!Extract(pReceivedMessage, &strText))
        return false;
    *pValue = strText;
    return true;
}

namespace {

// The value of a variant of the tag's type; the target changes only when the value was all there.
template <typename T>
bool ExtractVariantValue(ByteStream* pReceivedMessage, Variant* pValue)
{
    T value{};
    if (!Extract(pReceivedMessage, &value))
        return false;
    *pValue = Variant(value);
    return true;
}

} // namespace

// The tag picks the type to read, mirroring Add. The target keeps its old value when the tag is
// unknown or the value is cut short.
bool Extract(ByteStream* pReceivedMessage, Variant* pValue)
{
    qByte byTag = 0;
    if (!ExtractRaw(pReceivedMessage, &byTag))
        return false;
    switch (byTag) {
    case Variant::TypeNone:
        *pValue = Variant();
        return true;
    case Variant::TypeInt64:
        return ExtractVariantValue<qInt64>(pReceivedMessage, pValue);
    case Variant::TypeDouble:
        return ExtractVariantValue<qDouble>(pReceivedMessage, pValue);
    case Variant::TypeBool:
        return ExtractVariantValue<bool>(pReceivedMessage, pValue);
    case Variant::TypeString:
        return ExtractVariantValue<String>(pReceivedMessage, pValue);
    case Variant::TypeDateTime:
        return ExtractVariantValue<DateTime>(pReceivedMessage, pValue);
    case Variant::TypeUInt64:
        return ExtractVariantValue<qUnsignedInt64>(pReceivedMessage, pValue);
    default:
        // Bytes from outside: the message is bad, the process carries on.
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "Received unknown variant Type: %u", qUnsignedInt32(byTag));
        // The length of an unknown type's value cannot be known, so nothing after this tag could
        // be read at the right position.
        MarkInError(pReceivedMessage);
        return false;
    }
}

} // namespace DDL
} // namespace Vexmar
