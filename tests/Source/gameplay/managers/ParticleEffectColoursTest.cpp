#include "tests/Source/gameplay/TypedObjectsTrack.h"

#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"

namespace particle_effect_colours_test {

using kz::graphics::engine::ParticleEmitterObject;

ParticleEmitterObject* colouredEmitter(float r, float g, float b, float a, uint32_t variation)
{
    auto* emitter = new ParticleEmitterObject();
    const float colour[4] = {r, g, b, a};
    for (int c = 0; c < 4; ++c)
        emitter->setProperty(ParticleEmitterObject::ColorR + c, colour[c]);
    emitter->setVariation(variation);
    return emitter;
}

class ParticleEffectColours : public zvtest::TypedObjectsTrack {};

// The model's emitters give the base colours (those of the object's variation, in tree order);
// the instance's emitters get base x (colour, alpha), those beyond the bases keep theirs.
TEST_F(ParticleEffectColours, TheInstancesEmittersTakeTheModelsColoursTinted)
{
    auto* instance = new kz::graphics::engine::DummyObject();
    auto* first = colouredEmitter(0.0f, 0.0f, 0.0f, 0.0f, kz::OBJECT_VARIATION_ALL);
    auto* extra = colouredEmitter(0.3f, 0.3f, 0.3f, 0.3f, kz::OBJECT_VARIATION_ALL);
    instance->addChild(first);
    instance->addChild(extra);
    first->release();
    extra->release();
    kz::BaseObject* effect = object(0x5EED, kz::Vector3<float>(), nullptr, instance, ParticleEffectManager::kEffectDefinition);

    auto* model = new kz::graphics::engine::DummyObject();
    for (ParticleEmitterObject* emitter : {colouredEmitter(1.0f, 0.8f, 0.2f, 0.6f, 1), colouredEmitter(1, 1, 1, 1, 0)}) {
        model->addChild(emitter);
        emitter->release();
    }
    m_entries.back()->m_prototype = model;

    ParticleEffectRecord& record = *m_track->getParticleEffectManager()->findParticleEffect(effect);
    record.reapply(true);
    ASSERT_EQ(record.getBaseColors().getCount(), 1) << "the second model emitter is of another variation";
    record.setAlpha(0.5f);
    record.setColor(0.5f, 0.5f, 0.5f);
    const kz::Color tinted = first->getColor(ParticleEmitterObject::ColorR);
    EXPECT_FLOAT_EQ(tinted.r, 0.5f);
    EXPECT_FLOAT_EQ(tinted.g, 0.4f);
    EXPECT_FLOAT_EQ(tinted.b, 0.1f);
    EXPECT_FLOAT_EQ(tinted.a, 0.3f);
    EXPECT_EQ(extra->getColor(ParticleEmitterObject::ColorR), kz::Color(0.3f, 0.3f, 0.3f, 0.3f));
}

} // namespace particle_effect_colours_test
