/*
 * Keeps billboard objects in step with the pool they share in a particle world, and packs their
 * material into 32-bit words. syncWithPool compares the visible mark with that of the previous
 * call, runs the matching hooks and clears the mark for the next round. Materials are picked by id
 * or name; setMaterial caches their values, and packMaterialWords later reads that cache, not the
 * material. writeRecord and readRecord store the material key and a counted run of floats behind
 * the graphics object's own record.
 */
#include "kz/graphics/engine/kzBillboardSceneObject.h"

#include <algorithm>
#include <cstdlib>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include "kz/graphics/engine/kzLibraryMaterials.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

namespace {

// Up to `count` values of the material parameter into `values`; false when it has no such
// parameter (the values are then untouched).
bool materialValues(const ShaderData& data, const char* name, float* values, int32_t count)
{
    const ShaderParameter* parameter = data.findParameter(hashString(name));
    if (parameter == nullptr)
        return false;
    const float* stored = data.getValues() + parameter->m_offset;
    // The count is limited to what the value array still holds: 4 values at offset 10 of 12 give
    // 2. Entries of values beyond those copied keep what the caller put there, and the result is
    // still true.
    const int32_t available = std::max(0, std::min<int32_t>(parameter->m_count, data.getValueCount() - parameter->m_offset));
    std::copy_n(stored, std::min(count, available), values);
    return true;
}

// The whole text as a decimal number.
bool decimalValue(const String& text, uint32_t& value)
{
    if (text.getLength() == 0)
        return false;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.getData(), &end, 10);
    // strtoul skips leading blanks and accepts a sign, so the first character is tested as well: "
    // 12" and "-3" fail there, while "12a" fails because end stops at the letter.
    if (end == nullptr || *end != '\0' || !(text.getData()[0] >= '0' && text.getData()[0] <= '9'))
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

} // namespace

// ---- Pools ----

BillboardPool::BillboardPool()
{
    m_flags = kFlagUncounted;
}

BillboardPool::~BillboardPool()
{
    setOwner(nullptr);
}

void BillboardPool::setOwner(BillboardSceneObject* owner)
{
    m_owner = Ref<BillboardSceneObject>(owner);
}

// ---- Billboard objects ----

BillboardSceneObject::BillboardSceneObject(uint8_t subType, int32_t poolKey) : GraphicsObject(subType), m_poolKey(poolKey) {}

BillboardSceneObject::~BillboardSceneObject() = default;

ParticleObject* BillboardSceneObject::worldHoldingPool() const
{
    auto* world = getService<BillboardParticleWorldSlot>();
    // This only asks whether the pool exists; fetchPool is the one that creates it.
    return world != nullptr && world->hasPool(m_poolKey) ? world : nullptr;
}

void BillboardSceneObject::updateTransformMatrix()
{
    m_moved = true;
    GraphicsObject::updateTransformMatrix();
}

float BillboardSceneObject::getMeanWorldScale() const
{
    const Vector3<float> scale = getTransformedScale();
    return (scale.x + scale.y + scale.z) / 3.0f;
}

BillboardPool* BillboardSceneObject::fetchPool(ParticleObject* world)
{
    // The cast is unchecked, so m_poolFactory, and whoever else makes a pool under this key, must
    // produce a BillboardPool.
    return static_cast<BillboardPool*>(world->getOrCreatePool(m_poolKey, m_poolFactory));
}

void BillboardSceneObject::syncWithPool(ParticleObject* world)
{
    const bool changed = m_visible != m_wasVisible;
    // The mark has to be set anew before each call, since it is cleared at the end. Marked for two
    // calls and then not, the object appears and updates, then only updates, then disappears.
    if (!m_visible && m_wasVisible) {
        onDisappear(world);
        m_disappeared = true;
    }
    if (m_visible) {
        if (!m_wasVisible) {
            p_onAppear(world);
            m_disappeared = false;
        }
        updateVisible(world);
    }
    if (changed)
        fetchPool(world)->m_changed = 1;
    m_wasVisible = m_visible;
    m_visible = false;
}

void BillboardSceneObject::setMaterialById(uint32_t id)
{
    // An unknown id changes nothing: the former material and its id both stay.
    const ObjectCollection::ObjectInfo* entry = librarymaterials::findById(id);
    if (entry == nullptr)
        return;
    m_materialId = id;
    setMaterial(entry->getMaterial());
}

void BillboardSceneObject::setMaterialByName(const HashKey& name)
{
    if (const ObjectCollection::ObjectInfo* entry = librarymaterials::findByName(name.getHash())) {
        m_materialId = entry->m_id;
        setMaterial(entry->getMaterial());
        return;
    }
    // A library name comes first; only when none matches is a name such as "1203" taken as an id.
    uint32_t id = 0;
    if (decimalValue(name.getName(), id))
        setMaterialById(id);
}

void BillboardSceneObject::setMaterial(Material* material)
{
    m_material = Ref<Material>(material);
    // Everything is set back to defaults first, so a parameter the new material lacks does not
    // keep the value of the one before. A null material ends with these defaults.
    std::fill_n(m_tint, 3, 1.0f);
    m_glossiness = 1.0f;
    m_spec = 1.0f;
    m_mask = 0.5f;
    m_normalStrength = 1.0f;
    std::fill_n(m_transmission, 3, 1.0f);
    m_ao = 1.0f;
    if (material == nullptr)
        return;
    if (const ShaderData* parameters = material->getParameters()) {
        materialValues(*parameters, "color", m_tint, 3);
        materialValues(*parameters, "glossiness", &m_glossiness, 1);
        materialValues(*parameters, "normal", &m_normalStrength, 1);
        materialValues(*parameters, "spec", &m_spec, 1);
        materialValues(*parameters, "mask", &m_mask, 1);
        float transmission[3] = {0.0f, 0.0f, 0.0f};
        float amount = 0.0f;
        // Both parameters are needed, otherwise the transmission stays at 1. The blend reads
        // m_tint, so "color" must have been read before: tint 0.2, transmission 1.0 and amount 0.5
        // give 0.6.
        if (materialValues(*parameters, "transmission", transmission, 3) &&
            materialValues(*parameters, "transmissionAmount", &amount, 1)) {
            // Only sets blend towards the transmission colour; singles keep their tint.
            for (int c = 0; c < 3; ++c)
                m_transmission[c] = hasMeshBillboards() ? m_tint[c] + amount * (transmission[c] - m_tint[c]) : m_tint[c];
        }
        materialValues(*parameters, "ao", &m_ao, 1);
    }
    if (const Texture* texture = material->getTexture(0))
        m_frameIndex = static_cast<int32_t>(texture->getFrameIndex());
}

bool BillboardSceneObject::writeRecord(OutputStream& stream, const float* values, int count)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    HashKey(m_materialId).save(out);
    // The count is stored in one byte, so a record can describe at most 255 values.
    out.u8(static_cast<uint8_t>(count));
    out.f32s(values, count);
    return out.ok();
}

bool BillboardSceneObject::readRecord(InputStream& stream, float* values, int count)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    HashKey material;
    if (!material.load(in))
        return false;
    if (material.hasName())
        setMaterialByName(material);
    else
        setMaterialById(material.getHash());
    const int stored = in.u8();
    if (!in.need(static_cast<long long>(stored) * 4))
        return false;
    // Records of another length are accepted: with 6 stored and 4 wanted, the last 8 bytes are
    // skipped; with 2 stored, values[2] and values[3] keep what the caller put there.
    const int kept = std::min(stored, count);
    for (int i = 0; i < kept; ++i)
        in.readF32(values[i]);
    return in.skip((stored - kept) * 4) && in.ok();
}

uint32_t BillboardSceneObject::packChannel(float value)
{
    const float scaled = value * 255.0f;
    // Written as a negated comparison so that NaN gives 0 too. Fractions are cut off, not rounded:
    // 0.5 becomes 127.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

uint32_t BillboardSceneObject::packWord(float c0, float c1, float c2, float c3)
{
    // The first channel lands in the lowest byte: (1, 0, 0, 1) gives 0xFF0000FF.
    return packChannel(c0) | packChannel(c1) << 8 | packChannel(c2) << 16 | packChannel(c3) << 24;
}

void BillboardSceneObject::packMaterialWords(Billboard& billboard, float u, float alpha) const
{
    billboard.m_packedColor = packWord(m_tint[0] * u, m_tint[1] * u, m_tint[2] * u, alpha);
    // The factors make room for values above 1 before the clamp at 255: glossiness fits up to 4
    // and, with u at 1, spec up to 2. A glossiness of 1 is stored as 63, a spec of 1 as 127.
    billboard.m_packedMaterial = packWord(m_glossiness * 0.25f, m_spec * 0.5f * u, m_normalStrength, m_mask);
    billboard.m_packedTransmission = packWord(m_transmission[0], m_transmission[1], m_transmission[2], 0.0f);
}

} // namespace kz::graphics::engine
