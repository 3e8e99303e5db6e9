#pragma once

#include "kz/base/kzBucketHashMap.h"

#include <cstdint>

namespace kz::system {

class Profile;

// Values of a profile kept under 32-bit keys (the engine's string hash of the value's name) at
// fixed places of a block of bytes, so that the block can be stored and loaded whole.
class IProfileSettings {
public:
    virtual ~IProfileSettings() = default;

    virtual void init() = 0;
    virtual void registerHeader(uint32_t length, uint32_t value) = 0;
    virtual void registerEntry(const uint32_t* key, uint32_t length, const void* defaultData, bool flag) = 0;
    virtual void registerEntryValue(const uint32_t* key, uint32_t length, uint32_t defaultValue, bool flag) = 0;
    virtual void write(const uint32_t* key, const void* data, Profile* profile) = 0;
    virtual void writeInt(const uint32_t* key, uint32_t value, Profile* profile) = 0;
    virtual void read(const uint32_t* key, void* out, Profile* profile) = 0;
    virtual uint32_t readInt(const uint32_t* key, Profile* profile) = 0;
    virtual void readDefault(const uint32_t* key, void* out) = 0;
    virtual uintptr_t getDefaultValue(const uint32_t* key) = 0;
    virtual void resetToDefaults(Profile* profile) = 0;
    virtual void clear() = 0;
    // The bytes of one page of the profile's block; null for a page the block does not have.
    virtual uint8_t* getBlock(Profile* profile, uint32_t page, uint32_t& size) = 0;
};

// The registered entries and their places over Pages pages of PageSize bytes; the storage of the
// pages is the derived class's (getBlock).
template <uint32_t Pages, uint32_t PageSize, uint32_t Reserved>
class ProfileSettings : public IProfileSettings {
public:
    static constexpr uint32_t kPageCount = Pages;
    static constexpr uint32_t kPageSize = PageSize;
    static constexpr uint32_t kUnplaced = 0xFFFFFFFFu;
    // The name whose hash keys the header entry.
    static constexpr const char* kHeaderName = "_data_header_";

    struct Entry {
        uint32_t m_offset = kUnplaced;
        uint16_t m_length = 0;
        uint8_t m_flag = 0;
        // Up to four bytes: the default's bytes, first byte lowest. Longer: the caller's default
        // bytes, not copied.
        uint32_t m_packedDefault = 0;
        const void* m_defaultData = nullptr;
    };

    ProfileSettings() = default;
    ~ProfileSettings() override;

    ProfileSettings(const ProfileSettings&) = delete;
    ProfileSettings& operator=(const ProfileSettings&) = delete;

    void init() override;
    void registerHeader(uint32_t length, uint32_t value) override;
    void registerEntry(const uint32_t* key, uint32_t length, const void* defaultData, bool flag) override;
    void registerEntryValue(const uint32_t* key, uint32_t length, uint32_t defaultValue, bool flag) override;
    void write(const uint32_t* key, const void* data, Profile* profile) override;
    void writeInt(const uint32_t* key, uint32_t value, Profile* profile) override;
    void read(const uint32_t* key, void* out, Profile* profile) override;
    uint32_t readInt(const uint32_t* key, Profile* profile) override;
    void readDefault(const uint32_t* key, void* out) override;
    uintptr_t getDefaultValue(const uint32_t* key) override;
    void resetToDefaults(Profile* profile) override;

    uint32_t getHeaderKey() const { return m_headerKey; }
    uint32_t getExpectedHeader() const { return m_expectedHeader; }
    // Null for a key that is not registered.
    const Entry* findEntry(uint32_t key) const;
    uint32_t getUsedBytes(uint32_t page) const { return page < Pages ? m_usedBytes[page] : 0; }
    uint32_t getUnflaggedBytes() const { return m_unflaggedBytes; }
    int getEntryCount() const { return m_entries != nullptr ? m_entries->getCount() : 0; }

protected:
    bool isInitialised() const { return m_entries != nullptr; }

private:
    void add(uint32_t key, uint32_t length, uint32_t packed, const void* defaultData, bool flag);
    // Copies between the entry's bytes (spread over pages) and buffer; a null source writes zeros.
    void copy(const Entry& entry, Profile* profile, const uint8_t* from, uint8_t* to);
    void releaseEntries();

    BucketHashMap<uint32_t, Entry*>* m_entries = nullptr;
    uint32_t m_usedBytes[Pages] = {};
    uint32_t m_unflaggedBytes = 0;
    uint32_t m_headerKey = 0;
    uint32_t m_expectedHeader = 0;
};

extern template class ProfileSettings<1, 3000, 0>;

} // namespace kz::system
