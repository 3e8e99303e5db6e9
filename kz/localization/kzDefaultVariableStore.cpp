/*
 * Keeps named values in four chained buckets, with setting and reading both finding their bucket
 * through the name's hash. The buckets own their heap entries, which are deleted when a name is
 * set again or the store is destroyed. A value is returned by reference into its entry, so that
 * reference ends when the same name is next set.
 */
#include "kz/localization/kzDefaultVariableStore.h"
#include "kz/base/kzList.h"

namespace kz::localization {
namespace {

const String& undefinedText()
{
    static const String s_undefined("{undefined}");
    return s_undefined;
}

} // namespace

DefaultVariableStore::~DefaultVariableStore()
{
    for (List<Entry*>& bucket : m_buckets)
        while (!bucket.isEmpty())
            delete bucket.popFront();
}

uint32_t DefaultVariableStore::hashName(const StringBase& name)
{
    uint32_t hash = 0;
    const char* text = name.getData();
    for (int i = 0; i < name.getLength(); ++i)
        hash = hash * 113u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
    return hash;
}

List<DefaultVariableStore::Entry*>& DefaultVariableStore::bucketOf(const StringBase& name)
{
    // The mask stands in for a modulo only while the bucket count is a power of two: 11059 & 3
    // picks bucket 3.
    return m_buckets[hashName(name) & static_cast<uint32_t>(m_bucketCount - 1)];
}

const String& DefaultVariableStore::getVariable(const StringBase& name)
{
    for (const Entry* entry : bucketOf(name))
        if (entry->m_name.equals(name))
            return entry->m_value;
    return undefinedText();
}

void DefaultVariableStore::setVariable(const StringBase& name, const String& value)
{
    List<Entry*>& bucket = bucketOf(name);
    for (auto* node = bucket.getHead(); node; node = node->m_next) {
        if (node->m_value->m_name.equals(name)) {
            delete node->m_value;
            bucket.remove(node);
            --m_entryCount;
            break;
        }
    }
    bucket.pushBack(new Entry{String(name), value});
    ++m_entryCount;
}

} // namespace kz::localization
