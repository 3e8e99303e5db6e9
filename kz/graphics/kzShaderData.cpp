/*
 * Stores named float parameters as a table of entries that index one flat value array, so a lookup
 * scans the table by name hash and then applies the entry's offset to the values. Clones read
 * their template's table until they add or reserve parameters, while each object has its own value
 * array. Copying between two objects takes a direct path when their signatures match and pairs
 * parameters by name otherwise. A program-wide map files sets under a hash of their contents.
 */
#include "kz/graphics/kzShaderData.h"

#include "kz/base/kzHashMap.h"

#include <algorithm>

namespace kz::graphics {

namespace {

constexpr size_t kInitialValueCapacity = 8;
constexpr size_t kInitialParameterCapacity = 2;

// Writes only the values that differ: a material shared by meshes the Render row draws meanwhile
// takes values it already holds without a write.
void copyChangedValues(const float* from, size_t count, float* to)
{
    // A NaN compares unequal to itself and is written each time, while 0.0 and -0.0 compare equal,
    // so the target keeps its sign.
    for (size_t i = 0; i < count; ++i)
        if (to[i] != from[i])
            to[i] = from[i];
}

// Holds one reference of every registered set until the program ends.
struct SharedRegister {
    HashMap<uint32_t, kz::Ref<ShaderData>> m_map;
};

SharedRegister& sharedRegister()
{
    static SharedRegister shared;
    return shared;
}

} // namespace

ShaderData::ShaderData(ShaderData* templateData)
{
    addRef();
    if (templateData != nullptr) {
        m_parameters = templateData->m_parameters;
        m_values = templateData->m_values;
        m_signature = templateData->m_signature;
        m_template = kz::Ref<ShaderData>(templateData);
    } else {
        m_parameters = new ParameterTable();
        m_parameters->reserve(kInitialParameterCapacity);
        m_values.reserve(kInitialValueCapacity);
    }
}

ShaderData::~ShaderData()
{
    // Members are destroyed after this body, so m_template still holds the template while its
    // table pointer is compared.
    if (m_template == nullptr || m_parameters != m_template->m_parameters)
        delete m_parameters;
}

ShaderData* ShaderData::clone() { return new ShaderData(this); }

ShaderData::ParameterTable& ShaderData::ownParameters()
{
    // After the copy the two pointers differ, so later calls change the own table in place.
    if (m_template != nullptr && m_parameters == m_template->m_parameters)
        m_parameters = new ParameterTable(*m_parameters);
    return *m_parameters;
}

void ShaderData::reserveParameters(int32_t count)
{
    // A count of zero or less returns before ownParameters, so the table stays shared.
    if (count > 0)
        ownParameters().reserve(static_cast<size_t>(count));
}

void ShaderData::addParameter(const char* name, int32_t count, const float* values, float min, float max)
{
    addParameter(HashKey(name, true), count, values, min, max);
}

void ShaderData::addParameter(const HashKey& name, int32_t count, const float* values, float min, float max)
{
    ParameterTable& table = ownParameters();
    ShaderParameter entry;
    entry.m_offset = static_cast<uint16_t>(m_values.size());
    entry.m_count = static_cast<int16_t>(count);
    entry.m_min = min;
    entry.m_max = max;
    entry.m_name = name;
    table.push_back(entry);
    // The order of names matters, and unsigned arithmetic wraps: from 0, hashes 3 then 5 give 3
    // and then 20, while 5 then 3 give 18.
    m_signature = (m_signature + 1) * name.getHash();
    for (int32_t i = 0; i < count; ++i)
        m_values.push_back(values != nullptr ? values[i] : 0.0f);
}

const ShaderParameter* ShaderData::findParameter(uint32_t hash) const
{
    for (const ShaderParameter& entry : *m_parameters)
        if (entry.m_name.getHash() == hash)
            return &entry;
    return nullptr;
}

float* ShaderData::findParameterValue(uint32_t hash)
{
    const ShaderParameter* entry = findParameter(hash);
    // The pointer goes into the value vector, so adding a parameter can reallocate it and leave
    // the pointer dangling.
    return entry != nullptr ? m_values.data() + entry->m_offset : nullptr;
}

const float* ShaderData::findParameterValue(uint32_t hash) const
{
    return const_cast<ShaderData*>(this)->findParameterValue(hash);
}

int32_t ShaderData::findParameterOffset(uint32_t hash) const
{
    const ShaderParameter* entry = findParameter(hash);
    return entry != nullptr ? entry->m_offset : -1;
}

void ShaderData::copyValues(const ShaderData& other)
{
    if (m_signature == other.m_signature) {
        // The signature covers names but not value counts, so the shorter array bounds the copy.
        copyChangedValues(other.m_values.data(), std::min(m_values.size(), other.m_values.size()), m_values.data());
        return;
    }
    for (const ShaderParameter& source : *other.m_parameters) {
        const ShaderParameter* target = findParameter(source.m_name.getHash());
        if (target == nullptr || target->m_count != source.m_count || source.m_count <= 0)
            continue;
        copyChangedValues(other.m_values.data() + source.m_offset, static_cast<size_t>(source.m_count),
                          m_values.data() + target->m_offset);
    }
}

uint32_t ShaderData::getContentHash() const
{
    // Four values in two parameters give 4 + the value hash + 32768; names and ranges do not
    // enter.
    return static_cast<uint32_t>(m_values.size()) + hashWordBytes(m_values.data(), m_values.size() * sizeof(float)) +
           16384u * static_cast<uint32_t>(m_parameters->size());
}

ShaderData* ShaderData::findShared(const ShaderData* data)
{
    if (data == nullptr)
        return nullptr;
    const kz::Ref<ShaderData>* shared = sharedRegister().m_map.find(data->getContentHash());
    // The caller gets the pointer without a reference of its own.
    return shared != nullptr ? shared->get() : nullptr;
}

void ShaderData::addShared(ShaderData* data)
{
    if (data == nullptr)
        return;
    // The entry it replaces is given back once the new one is in.
    sharedRegister().m_map.insert(data->getContentHash(), kz::Ref<ShaderData>(data));
}

} // namespace kz::graphics
