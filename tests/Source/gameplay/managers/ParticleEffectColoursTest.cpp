#include "tests/Source/gameplay/TypedObjectsTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/States/tEditorStateTestDrive.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "kz/base/kzDBNode.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "tests/Source/StartedGame.h"
#include "tests/kz/graphics/engine/ParticleTestKit.h"
#include "tests/support/IdleGameState.h"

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
    m_entries.back()->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(model);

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

// An edit of a static effect starts the emitters' particles again (the particle world's pools go),
// so that the effect shows its new settings, but only while the editor edits; an effect that is
// not static, another game state or the editor's test drive leave the particles alone.
TEST_F(ParticleEffectColours, EditingAStaticEffectInTheEditorStartsItsParticlesAgain)
{
    // The definition's values are found under the game's object keys.
    GameUtils::initObjectKeys();
    Entry& staticEntry = newEntry(0x5EED, ParticleEffectManager::kEffectDefinition);
    auto* node = new kz::DBNode("object");
    kz::DBValue isStatic;
    isStatic.setValue(1);
    node->addValue("static", isStatic);
    staticEntry.m_definition.addChild(node);
    kz::BaseObject* still = objectOf(staticEntry, kz::Vector3<float>(), nullptr, {}, true);
    kz::BaseObject* moving =
        object(0x5EEF, kz::Vector3<float>(), nullptr, nullptr, ParticleEffectManager::kEffectDefinition);
    ParticleEffectManager& effects = *m_track->getParticleEffectManager();
    ASSERT_TRUE(effects.findParticleEffect(still)->isStatic());
    ASSERT_FALSE(effects.findParticleEffect(moving)->isStatic());

    // The emitters' particle world is the game's.
    zvtest::StartedGame game(*m_track);
    kz::graphics::engine::ParticleObject* world = kz::getService<kz::ParticleWorldSlot>();
    ASSERT_NE(world, nullptr);
    particle_test::MovingPoolFactory factory;
    Editor editor;
    game.game->m_pEditor = &editor;
    GameState* const kept = game.game->m_pGameState;
    zvtest::IdleGameState editing(GameState::TypeEditor);
    EditorStateTestDrive testDrive;
    const struct {
        const char* name;
        bool isStatic;
        bool editorState;
        bool testDriving;
        int pools;
    } cases[] = {
        {"static, editing", true, true, false, 0},
        {"not static", false, true, false, 1},
        {"another game state", true, false, false, 1},
        {"test drive", true, true, true, 1},
    };
    for (const auto& c : cases) {
        // The state first: entering the test drive resets the track, and with it the particles.
        game.game->m_pGameState = c.editorState ? &editing : kept;
        {
            zvtest::LogCapture quiet;
            editor.setState(c.testDriving ? &testDrive : nullptr);
        }
        world->getOrCreatePool(1, factory)->allocateParticle();
        world->setRandomCursor(9);
        effects.findParticleEffect(c.isStatic ? still : moving)->setColor(0.2f, 0.4f, 0.6f);
        EXPECT_EQ(world->getPoolCount(), c.pools) << c.name;
        EXPECT_EQ(world->getRandomCursor(), c.pools == 0 ? 0u : 9u) << c.name;
        world->clearAll();
    }
    editor.setState(nullptr);
    game.game->m_pGameState = kept;
    game.game->m_pEditor = nullptr;
}

} // namespace particle_effect_colours_test
