#pragma once

#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzReferenceCounted.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

// One named parameter: where its floats start in the value array, how many there are, and the
// range the shader definition gives for them.
struct ShaderParameter {
    uint16_t m_offset = 0;
    int16_t m_count = 0;
    float m_min = 0.0f;
    float m_max = 0.0f;
    HashKey m_name;
};

// A shader's named float parameters. A clone shares its template's parameter table and starts with
// a copy of its values, so materials made from one shader carry their own values over one layout.
// A new object holds its creator's reference.
class ShaderData : public ReferenceCounted {
public:
    // With a template: its table shared, its values and signature copied, a reference kept.
    explicit ShaderData(ShaderData* templateData = nullptr);
    ~ShaderData() override;
    ShaderData(const ShaderData&) = delete;
    ShaderData& operator=(const ShaderData&) = delete;

    // A new object with this one as its template.
    ShaderData* clone();

    // Appends a parameter whose values start at the current value count; values may be null
    // (zeros). The signature becomes (signature + 1) x the name's hash.
    void addParameter(const char* name, int32_t count, const float* values, float min, float max);
    void addParameter(const HashKey& name, int32_t count, const float* values, float min, float max);
    void reserveParameters(int32_t count);

    // The first parameter of the hash, in table order, or null (-1 for the offset).
    const ShaderParameter* findParameter(uint32_t hash) const;
    float* findParameterValue(uint32_t hash);
    const float* findParameterValue(uint32_t hash) const;
    int32_t findParameterOffset(uint32_t hash) const;

    // Equal signatures: every value at once. Otherwise each parameter of other, in its order, that
    // has a namesake here with the same value count. Values that already stand are not written.
    void copyValues(const ShaderData& other);
    uint32_t getContentHash() const;

    // The program-wide register of shared parameter sets by content hash, used from the renderer's
    // thread only. addShared keeps a reference; the register lets go of everything at exit.
    static ShaderData* findShared(const ShaderData* data);
    static void addShared(ShaderData* data);

    int32_t getParameterCount() const { return static_cast<int32_t>(m_parameters->size()); }
    const ShaderParameter& getParameter(int32_t index) const { return (*m_parameters)[static_cast<size_t>(index)]; }
    int32_t getValueCount() const { return static_cast<int32_t>(m_values.size()); }
    float* getValues() { return m_values.data(); }
    const float* getValues() const { return m_values.data(); }
    uint32_t getSignature() const { return m_signature; }
    ShaderData* getTemplate() const { return m_template.get(); }
    bool sharesParametersWith(const ShaderData& other) const { return m_parameters == other.m_parameters; }

private:
    using ParameterTable = std::vector<ShaderParameter>;

    // A table shared with the template is copied before it changes, so the template keeps its own.
    ParameterTable& ownParameters();

    ParameterTable* m_parameters;
    std::vector<float> m_values;
    uint32_t m_signature = 0;
    kz::Ref<ShaderData> m_template;
};

} // namespace kz::graphics
