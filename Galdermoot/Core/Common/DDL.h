#pragma once

// The wire form of every value a remote call carries: Add appends it to a stream, Extract reads
// it back and answers whether every byte was present. Extraction never crashes on bad bytes: a read
// past the end marks the stream in error, containers stop reading once the stream is in error,
// and a value is written only when its bytes were all there.

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/DateTime.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Variant.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <vector>

namespace Vexmar {

class SystemSetting;

// All remaining bytes of a message, without a count.
struct BufferTail {
    BufferTail() {}
    Buffer m_oBuffer;
};

// Map keys ordered as the back end's maps are; strings by their bytes, null as empty.
template <typename K>
struct DDLLess {
    bool operator()(const K& a, const K& b) const { return a < b; }
};
template <>
struct DDLLess<String> {
    bool operator()(const String& a, const String& b) const
    {
        return std::strcmp(a.IsNull() ? "" : a.CStr(), b.IsNull() ? "" : b.CStr()) < 0;
    }
};
template <typename K, typename V>
using DDLMap = std::map<K, V, DDLLess<K>>;

namespace DDL {

// The longest string sent, NUL included; longer ones are cut.
constexpr qUnsignedInt32 kMaxStringCount = 65535;

// Marks the stream in error (through its own bounds check, so that the log line is the usual one).
void MarkInError(ByteStream* pStream);
// The wire encoding of strings: 1 UTF-8, 0 Latin-1, from the "ConnectionEncoding" setting.
bool StringsAreLatin1();
// The back end's layer holds the SDK started and keeps the setting at hand meanwhile, so that
// strings need not look it up by name (null: look it up).
void BindEncodingSetting(const SystemSetting* pSetting);

void Add(ByteStream* pMessageToSend, bool bValue);
void Add(ByteStream* pMessageToSend, std::int8_t value);
void Add(ByteStream* pMessageToSend, qByte value);
void Add(ByteStream* pMessageToSend, qInt16 value);
void Add(ByteStream* pMessageToSend, qUnsignedInt16 value);
void Add(ByteStream* pMessageToSend, qInt32 value);
void Add(ByteStream* pMessageToSend, qUnsignedInt32 value);
void Add(ByteStream* pMessageToSend, qInt64 value);
void Add(ByteStream* pMessageToSend, qUnsignedInt64 value);
void Add(ByteStream* pMessageToSend, qDouble value);
void Add(ByteStream* pMessageToSend, qReal value);
void Add(ByteStream* pMessageToSend, const Result& value);
void Add(ByteStream* pMessageToSend, const DateTime& value);
void Add(ByteStream* pMessageToSend, const String& value);
void Add(ByteStream* pMessageToSend, const qChar* szValue);
void Add(ByteStream* pMessageToSend, const Buffer& value);
void Add(ByteStream* pMessageToSend, const BufferTail& value);
void Add(ByteStream* pMessageToSend, const StationURL& value);
void Add(ByteStream* pMessageToSend, const Variant& value);

bool Extract(ByteStream* pReceivedMessage, bool* pValue);
bool Extract(ByteStream* pReceivedMessage, std::int8_t* pValue);
bool Extract(ByteStream* pReceivedMessage, qByte* pValue);
bool Extract(ByteStream* pReceivedMessage, qInt16* pValue);
bool Extract(ByteStream* pReceivedMessage, qUnsignedInt16* pValue);
bool Extract(ByteStream* pReceivedMessage, qInt32* pValue);
bool Extract(ByteStream* pReceivedMessage, qUnsignedInt32* pValue);
bool Extract(ByteStream* pReceivedMessage, qInt64* pValue);
bool Extract(ByteStream* pReceivedMessage, qUnsignedInt64* pValue);
bool Extract(ByteStream* pReceivedMessage, qDouble* pValue);
bool Extract(ByteStream* pReceivedMessage, qReal* pValue);
bool Extract(ByteStream* pReceivedMessage, Result* pValue);
bool Extract(ByteStream* pReceivedMessage, DateTime* pValue);
// A count of 0 leaves the string as it was; a count larger than what remains fails and leaves it too.
bool Extract(ByteStream* pReceivedMessage, String* pValue);
// Appends the bytes to the buffer.
bool Extract(ByteStream* pReceivedMessage, Buffer* pValue);
bool Extract(ByteStream* pReceivedMessage, BufferTail* pValue);
bool Extract(ByteStream* pReceivedMessage, StationURL* pValue);
// An unknown tag marks the stream in error and leaves the target as it was.
bool Extract(ByteStream* pReceivedMessage, Variant* pValue);

bool ExtractCount(ByteStream* pReceivedMessage, qUnsignedInt32* puiCount);

// The encoding every kind of held record shares: the type name, then a byte block whose first word
// is its own length and whose rest the record's fields fill (an empty holder: a null name).
void AddHeld(ByteStream* pMessageToSend, const String& strType, const std::function<void(ByteStream*)>& writeFields);
// What reading a held record came to.
enum class Held { Empty, Read, NoRecord, Lacking };
// Reads the type name and the block; a null or empty name is an empty holder. Otherwise readRecord
// makes the record of the name and reads its fields from the block (past its length word): it
// answers NoRecord when none can be made (the block is skipped), Lacking when the fields were not
// all there. Lacking marks the message in error.
Held ExtractHeld(ByteStream* pReceivedMessage, const std::function<Held(const String&, ByteStream*)>& readRecord);

}} // namespace Vexmar::DDL
namespace Vexmar {
class AnyObjectHolder;
namespace DDL {
void Add(ByteStream* pMessageToSend, const AnyObjectHolder& value);
bool Extract(ByteStream* pReceivedMessage, AnyObjectHolder* pValue);

// Records: every class with the generated pair of field operations.
template <typename T>
concept Record = requires(const T& constRecord, T& record, ByteStream* pStream) {
    constRecord.AddFields(pStream);
    { record.ExtractFields(pStream) } -> std::same_as<bool>;
};
template <Record T>
void Add(ByteStream* pMessageToSend, const T& value)
{
    value.AddFields(pMessageToSend);
}
template <Record T>
bool Extract(ByteStream* pReceivedMessage, T* pValue)
{
    return pValue->ExtractFields(pReceivedMessage);
}

// Declared ahead so that containers of containers find each other.
template <typename T>
void Add(ByteStream* pMessageToSend, const std::list<T>& values);
template <typename T>
void Add(ByteStream* pMessageToSend, const std::vector<T>& values);
template <typename K, typename V>
void Add(ByteStream* pMessageToSend, const DDLMap<K, V>& values);
template <typename T>
bool Extract(ByteStream* pReceivedMessage, std::list<T>* pValues);
template <typename T>
bool Extract(ByteStream* pReceivedMessage, std::vector<T>* pValues);
template <typename K, typename V>
bool Extract(ByteStream* pReceivedMessage, DDLMap<K, V>* pValues);

template <typename T>
void Add(ByteStream* pMessageToSend, const std::list<T>& values)
{
    Add(pMessageToSend, static_cast<qUnsignedInt32>(values.size()));
    for (const T& value : values)
        Add(pMessageToSend, value);
}

template <typename T>
void Add(ByteStream* pMessageToSend, const std::vector<T>& values)
{
    Add(pMessageToSend, static_cast<qUnsignedInt32>(values.size()));
    for (const T& value : values)
        Add(pMessageToSend, value);
}

template <typename K, typename V>
void Add(ByteStream* pMessageToSend, const DDLMap<K, V>& values)
{
    Add(pMessageToSend, static_cast<qUnsignedInt32>(values.size()));
    for (const auto& [key, value] : values) {
        Add(pMessageToSend, key);
        Add(pMessageToSend, value);
    }
}

// Elements are read only while the stream is sound, so a lying count costs one element.
template <typename Container>
bool ExtractSequence(ByteStream* pReceivedMessage, Container* pValues)
{
    pValues->clear();
    qUnsignedInt32 uiCount = 0;
    if (!ExtractCount(pReceivedMessage, &uiCount))
        return false;
    for (qUnsignedInt32 i = 0; i < uiCount && !pReceivedMessage->HasError(); ++i) {
        typename Container::value_type element{};
        if (Extract(pReceivedMessage, &element))
            pValues->push_back(std::move(element));
    }
    return !pReceivedMessage->HasError();
}

template <typename T>
bool Extract(ByteStream* pReceivedMessage, std::list<T>* pValues)
{
    return ExtractSequence(pReceivedMessage, pValues);
}

template <typename T>
bool Extract(ByteStream* pReceivedMessage, std::vector<T>* pValues)
{
    return ExtractSequence(pReceivedMessage, pValues);
}

template <typename K, typename V>
bool Extract(ByteStream* pReceivedMessage, DDLMap<K, V>* pValues)
{
    pValues->clear();
    qUnsignedInt32 uiCount = 0;
    if (!ExtractCount(pReceivedMessage, &uiCount))
        return false;
    for (qUnsignedInt32 i = 0; i < uiCount && !pReceivedMessage->HasError(); ++i) {
        K key{};
        V value{};
        // A key that repeats an earlier one keeps the earlier value.
        if (Extract(pReceivedMessage, &key) && Extract(pReceivedMessage, &value))
            pValues->emplace(std::move(key), std::move(value));
    }
    return !pReceivedMessage->HasError();
}

// A return value decoded into its caller's object: lists, records and holders start empty,
// a string keeps the string rule.
template <typename T>
void ResetForDecoding(T* pValue)
{
    *pValue = T();
}
inline void ResetForDecoding(String*) {}
inline void ResetForDecoding(Buffer* pValue) { pValue->Clear(); }
inline void ResetForDecoding(BufferTail* pValue) { pValue->m_oBuffer.Clear(); }
inline void ResetForDecoding(StationURL*) {}

} // namespace DDL
} // namespace Vexmar
