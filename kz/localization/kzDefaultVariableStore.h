#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"
#include "kz/localization/kzLocalizator.h"

#include <cstdint>

namespace kz::localization {

// Variables by name in a small chained table that never grows. Not locked: variables are set
// while no other thread expands texts.
class DefaultVariableStore : public Singleton<DefaultVariableStore>, public VariableStore {
public:
    static constexpr int kBucketCount = 4;

    DefaultVariableStore() = default;
    ~DefaultVariableStore() override;
    DefaultVariableStore(const DefaultVariableStore&) = delete;
    DefaultVariableStore& operator=(const DefaultVariableStore&) = delete;

    // The value, or "{undefined}" for a name that was never set.
    const String& getVariable(const StringBase& name) override;
    // Replaces any earlier value of the name.
    virtual void setVariable(const StringBase& name, const String& value);

    int getEntryCount() const { return m_entryCount; }
    static uint32_t hashName(const StringBase& name);

private:
    struct Entry {
        String m_name;
        String m_value;
    };

    List<Entry*>& bucketOf(const StringBase& name);

    List<Entry*> m_buckets[kBucketCount];
    int m_bucketCount = kBucketCount;
    int m_entryCount = 0;
};

} // namespace kz::localization
