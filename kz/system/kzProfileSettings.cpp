/*
 * Maps 32-bit keys to fixed byte ranges in pages that a derived class supplies through getBlock.
 * init must run before any registration; add then places each entry, so the layout follows from
 * the order and lengths of the registrations. Reads and writes find the entry and go through copy,
 * the one place that touches a profile's bytes. Defaults stay in the entry table until
 * resetToDefaults writes them out. Unknown or null keys are ignored, and methods that return a
 * value answer 0 for them.
 */
#include "kz/system/kzProfileSettings.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"

#include <cstring>

namespace kz::system {

template <uint32_t P, uint32_t S, uint32_t R>
ProfileSettings<P, S, R>::~ProfileSettings()
{
    releaseEntries();
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::releaseEntries()
{
    if (m_entries == nullptr)
        return;
    // The map holds plain pointers, so the entries must be deleted before the map itself goes.
    m_entries->forEach([](uint32_t, Entry* entry) { delete entry; });
    delete m_entries;
    m_entries = nullptr;
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::init()
{
    // A repeated init drops the earlier registrations, and the new layout starts again at offset
    // 0.
    releaseEntries();
    m_entries = new BucketHashMap<uint32_t, Entry*>();
    for (uint32_t& used : m_usedBytes)
        used = 0;
    m_unflaggedBytes = 0;
    m_headerKey = hashString(kHeaderName);
    m_expectedHeader = 0;
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::registerHeader(uint32_t length, uint32_t value)
{
    m_expectedHeader = value;
    // The header is an ordinary entry under the hashed name: it lies at offset 0 only when it is
    // registered first.
    registerEntryValue(&m_headerKey, length, value, true);
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::registerEntry(const uint32_t* key, uint32_t length, const void* defaultData, bool flag)
{
    if (key == nullptr)
        return;
    uint32_t packed = 0;
    // Packs the first byte lowest whatever the machine's byte order: the bytes 0x34, 0x12 of a
    // two-byte entry become 0x1234.
    if (length <= 4 && defaultData != nullptr) {
        const uint8_t* bytes = static_cast<const uint8_t*>(defaultData);
        for (uint32_t i = 0; i < length; ++i)
            packed |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    // A longer default is kept as the caller's pointer, so those bytes must stay valid as long as
    // the entry is registered.
    add(*key, length, packed, length > 4 ? defaultData : nullptr, flag);
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::registerEntryValue(const uint32_t* key, uint32_t length, uint32_t defaultValue,
                                                  bool flag)
{
    if (key == nullptr)
        return;
    if (length > 4) {
        // The default would have to be kept as a pointer to the caller's temporary value.
        KZ_LOG_WARNING("Setting 0x%x of %u bytes needs default data, not a number; not registered\n", *key, length);
        return;
    }
    // Shifting a 32-bit value by 32 is undefined, so length 4 has its own case. Length 2 gives
    // 0xFFFF; length 0 gives an empty mask, and add then refuses the entry.
    const uint32_t mask = length == 4 ? 0xFFFFFFFFu : ((1u << (8 * length)) - 1u);
    add(*key, length, defaultValue & mask, nullptr, flag);
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::add(uint32_t key, uint32_t length, uint32_t packed, const void* defaultData, bool flag)
{
    // The upper limit is what the entry's 16-bit length can hold.
    if (m_entries == nullptr || length == 0 || length > 0xFFFF)
        return;
    if (m_entries->findValue(key) != nullptr) {
        // A second record would take more of the block while every look-up finds the first.
        KZ_LOG_WARNING("Setting 0x%x is already registered\n", key);
        return;
    }
    uint32_t page = 0;
    // First fit, without splitting an entry over two pages. With 3000-byte pages and 2998 bytes
    // used, a four-byte entry would end at 3002 and moves on to the next page; with no page left
    // it is not registered.
    while (page < P && m_usedBytes[page] + length > S)
        ++page;
    if (page == P)
        return;
    Entry* entry = new Entry();
    entry->m_offset = page * S + m_usedBytes[page];
    entry->m_length = static_cast<uint16_t>(length);
    entry->m_flag = flag ? 1 : 0;
    entry->m_packedDefault = packed;
    entry->m_defaultData = defaultData;
    m_usedBytes[page] += length;
    if (!flag)
        m_unflaggedBytes += length;
    // When the map refuses the entry, the counters are taken back so that they match what is
    // registered.
    if (!m_entries->insert(key, entry)) {
        m_usedBytes[page] -= length;
        if (!flag)
            m_unflaggedBytes -= length;
        delete entry;
    }
}

template <uint32_t P, uint32_t S, uint32_t R>
const typename ProfileSettings<P, S, R>::Entry* ProfileSettings<P, S, R>::findEntry(uint32_t key) const
{
    if (m_entries == nullptr)
        return nullptr;
    Entry* const* entry = m_entries->findValue(key);
    return entry != nullptr ? *entry : nullptr;
}

// A non-null "to" reads from the block; otherwise the block is written, from "from" or with zeros.
template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::copy(const Entry& entry, Profile* profile, const uint8_t* from, uint8_t* to)
{
    uint32_t offset = entry.m_offset;
    uint32_t done = 0;
    while (done < entry.m_length) {
        uint32_t size = 0;
        uint8_t* block = getBlock(profile, offset / S, size);
        const uint32_t position = offset % S;
        // Stops at a missing page or at the end of a short one, leaving the rest of the
        // destination as it was. With a 2998-byte block, an entry at 2996 of length 4 gets two
        // bytes and ends here on the next round.
        if (block == nullptr || position >= size)
            return;
        uint32_t chunk = size - position;
        if (chunk > entry.m_length - done)
            chunk = entry.m_length - done;
        if (to != nullptr)
            std::memcpy(to + done, block + position, chunk);
        else if (from != nullptr)
            std::memcpy(block + position, from + done, chunk);
        else
            std::memset(block + position, 0, chunk);
        done += chunk;
        offset += chunk;
    }
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::write(const uint32_t* key, const void* data, Profile* profile)
{
    const Entry* entry = key != nullptr ? findEntry(*key) : nullptr;
    if (entry != nullptr)
        copy(*entry, profile, static_cast<const uint8_t*>(data), nullptr);
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::writeInt(const uint32_t* key, uint32_t value, Profile* profile)
{
    const Entry* entry = key != nullptr ? findEntry(*key) : nullptr;
    if (entry == nullptr)
        return;
    // Entries shorter than four bytes take the value's low bytes; longer ones the four and zeros.
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    if (entry->m_length <= 4) {
        copy(*entry, profile, bytes, nullptr);
        return;
    }
    // copy takes the entry's full length from its source, so a longer entry needs a buffer of that
    // size; the four-byte array would be read past its end.
    uint8_t* padded = new uint8_t[entry->m_length]();
    std::memcpy(padded, bytes, 4);
    copy(*entry, profile, padded, nullptr);
    delete[] padded;
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::read(const uint32_t* key, void* out, Profile* profile)
{
    const Entry* entry = key != nullptr ? findEntry(*key) : nullptr;
    if (entry == nullptr || profile == nullptr || out == nullptr)
        return;
    // The caller's buffer must have room for the entry's whole registered length.
    copy(*entry, profile, nullptr, static_cast<uint8_t*>(out));
}

template <uint32_t P, uint32_t S, uint32_t R>
uint32_t ProfileSettings<P, S, R>::readInt(const uint32_t* key, Profile* profile)
{
    const Entry* entry = key != nullptr ? findEntry(*key) : nullptr;
    if (entry == nullptr || profile == nullptr)
        return 0;
    // Zeroed first, because copy may fill fewer than four bytes. Short entries are therefore
    // zero-extended: a single byte 0xFF reads as 255, not -1.
    uint8_t bytes[4] = {};
    if (entry->m_length <= 4) {
        copy(*entry, profile, nullptr, bytes);
    } else {
        uint8_t* whole = new uint8_t[entry->m_length]();
        copy(*entry, profile, nullptr, whole);
        std::memcpy(bytes, whole, 4);
        delete[] whole;
    }
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::readDefault(const uint32_t* key, void* out)
{
    const Entry* entry = key != nullptr ? findEntry(*key) : nullptr;
    if (entry == nullptr || out == nullptr)
        return;
    uint8_t* bytes = static_cast<uint8_t*>(out);
    if (entry->m_length > 4) {
        if (entry->m_defaultData != nullptr)
            std::memcpy(bytes, entry->m_defaultData, entry->m_length);
        else
            std::memset(bytes, 0, entry->m_length);
        return;
    }
    // Undoes the packing of registerEntry: 0x1234 with length 2 gives the bytes 0x34, 0x12 again.
    for (uint32_t i = 0; i < entry->m_length; ++i)
        bytes[i] = static_cast<uint8_t>(entry->m_packedDefault >> (8 * i));
}

// The result is a number for entries of up to four bytes and the address of the default bytes for
// longer ones, so the caller has to know the registered length.
template <uint32_t P, uint32_t S, uint32_t R>
uintptr_t ProfileSettings<P, S, R>::getDefaultValue(const uint32_t* key)
{
    const Entry* entry = key != nullptr ? findEntry(*key) : nullptr;
    if (entry == nullptr)
        return 0;
    if (entry->m_length > 4)
        return reinterpret_cast<uintptr_t>(entry->m_defaultData);
    return entry->m_packedDefault;
}

template <uint32_t P, uint32_t S, uint32_t R>
void ProfileSettings<P, S, R>::resetToDefaults(Profile* profile)
{
    clear();
    if (m_entries == nullptr)
        return;
    // Covers the header entry too, since it sits in the same table. A longer entry without default
    // bytes passes null to write, which copy turns into zeros.
    m_entries->forEach([this, profile](uint32_t key, Entry* entry) {
        if (entry->m_length > 4)
            write(&key, entry->m_defaultData, profile);
        else
            writeInt(&key, entry->m_packedDefault, profile);
    });
}

// The member definitions live in this file and the header declares this instance extern, so
// another page count or size needs its own line here.
template class ProfileSettings<1, 3000, 0>;

} // namespace kz::system
