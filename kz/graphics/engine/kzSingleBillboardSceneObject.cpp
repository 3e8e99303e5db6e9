// SingleBillboardSceneObject: one quad in pool 1 of the billboard particle world.

#include <algorithm>

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/scene/kzPropertyNameTable.h"

namespace kz::graphics::engine {

namespace {

// findProperty uses a name's position in this table directly as an index into m_properties, so the
// order has to agree with the Width, Height, RenderDistance, PivotX and PivotY indices.
constexpr const char* kSingleBillboardPropertyNames[SingleBillboardSceneObject::kPropertyCount] = {
    "BillboardWidth", "BillboardHeight", "BillboardRenderDistance", "BillboardPivotX", "BillboardPivotY"};

} // namespace

SingleBillboardSceneObject::SingleBillboardSceneObject() : BillboardSceneObject(OBJECT_TYPE_SINGLE_BILLBOARD, kSinglePoolKey) {}

// A live particle holds m_owner pointing at this object, so it has to be killed before the object
// goes. When no world holds the pool there is nothing to give it back to.
SingleBillboardSceneObject::~SingleBillboardSceneObject()
{
    if (m_billboard == nullptr)
        return;
    if (ParticleObject* world = worldHoldingPool())
        onDisappear(world);
}

// Nothing here hands over the live particle. The copy obtains its own when p_onAppear runs on it.
BaseObject* SingleBillboardSceneObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new SingleBillboardSceneObject();
    copy->copyFrom(*this);
    copy->setMaterialById(getMaterialId());
    std::copy_n(m_properties, kPropertyCount, copy->m_properties);
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

bool SingleBillboardSceneObject::write(OutputStream& out)
{
    return writeRecord(out, m_properties, kPropertyCount);
}

bool SingleBillboardSceneObject::read(InputStream& in)
{
    return readRecord(in, m_properties, kPropertyCount);
}

bool SingleBillboardSceneObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    // Built on the first call and shared by every instance, since the names are the same for all
    // of them.
    static const PropertyNameTable names(kSingleBillboardPropertyNames);
    const int index = names.find(nameHash);
    // An unknown hash gives a negative index and so a null field, which is passed on for
    // bindFloatProperty to handle.
    float* field = index >= 0 ? &m_properties[index] : nullptr;
    return bindFloatProperty(link, this, nameHash, field);
}

// Half the longer side: a width of 4 and a height of 2 give 2.
float SingleBillboardSceneObject::getBoundingRadius(bool)
{
    return std::max(m_properties[Width], m_properties[Height]) * 0.5f;
}

GraphicsObject::DistanceRange SingleBillboardSceneObject::getRenderDistanceRange() const
{
    return {m_properties[RenderDistance], 10000.0f};
}

// Rewrites the particle from the current properties and transform. p_onAppear calls it for a new
// particle and updateVisible after a move, so no field may rely on its earlier value.
void SingleBillboardSceneObject::fill(Billboard& billboard)
{
    // One scalar scales both sides, so the proportions hold: 2 by 1 at a scale of 3 becomes 6 by
    // 3.
    const float s = getMeanWorldScale();
    std::fill_n(billboard.m_colour, 4, 1.0f);
    billboard.m_life = 1.0f;
    billboard.m_inverseLifetime = 1.0f;
    billboard.m_position = getTransformedPosition();
    billboard.m_active = 1;
    billboard.m_channels[Particle::kChannelRotation] = 0.0f;
    billboard.m_channels[Particle::kChannelStretch] = 0.0f;
    billboard.m_velocity = Vector3<float>();
    billboard.m_size = m_properties[Width] * s;
    billboard.m_height = m_properties[Height] * s;
    billboard.m_pivotX = m_properties[PivotX];
    billboard.m_pivotY = m_properties[PivotY];
    billboard.m_farScale = 1.0f;
    billboard.m_packedNormal = 0;
    billboard.m_frame = static_cast<float>(m_frameIndex);
    billboard.m_owner = this;
    packMaterialWords(billboard, 1.0f, 1.0f);
}

void SingleBillboardSceneObject::p_onAppear(ParticleObject* world)
{
    BillboardPool* pool = fetchPool(world);
    // The first object to appear sizes and configures the shared pool; once the capacity is
    // reached, later ones skip this.
    if (pool->m_maxParticles < kMaxBillboards) {
        // The pool stays out of the world's particle count.
        pool->m_flags = ParticlePool::kFlagUncounted;
        pool->setMaxParticles(kMaxBillboards);
        pool->m_poolType = BillboardPool::kTypeSimple;
    }
    // The room is checked before allocating, and a full pool leaves m_billboard null.
    m_billboard = pool->m_liveCount < pool->m_maxParticles ? static_cast<Billboard*>(pool->allocateParticle()) : nullptr;
    if (m_billboard != nullptr) {
        fill(*m_billboard);
        return;
    }
    // The object carries on without a particle, which is why the other methods test m_billboard
    // for null.
    KZ_LOG_WARNING("Warning: Maximum amount of simple billboards reached.(%d)\n", kMaxBillboards);
}

void SingleBillboardSceneObject::onDisappear(ParticleObject* world)
{
    if (m_billboard == nullptr)
        return;
    fetchPool(world)->killParticle(m_billboard);
    // Clearing the pointer makes a repeated call, or the destructor later on, return early instead
    // of killing the same particle twice.
    m_billboard = nullptr;
}

void SingleBillboardSceneObject::updateVisible(ParticleObject*)
{
    if (!m_moved)
        return;
    if (m_billboard != nullptr)
        fill(*m_billboard);
    // Cleared even without a particle: a later p_onAppear fills a new one from the current
    // transform anyway.
    m_moved = false;
}

} // namespace kz::graphics::engine
