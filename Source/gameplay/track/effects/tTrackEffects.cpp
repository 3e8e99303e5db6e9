// The track's side of the effects: the effect manager's life with the track, its steps in the
// world step, the water splash, and the scene groups of the effects.

#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

using kz::BaseObject;
using kz::OctreeItem;

void Track::deleteEffectPlayer()
{
    // Cleared first: the effects' groups leave the track while the manager goes.
    EffectManager* effects = m_effects;
    m_effects = nullptr;
    if (effects == nullptr)
        return;
    effects->clear();
    delete effects;
}

void Track::resetEffectPlayer()
{
    if (m_effects != nullptr)
        m_effects->clear();
}

void Track::prepareEffects()
{
    if (m_effects != nullptr)
        m_effects->update();
}

void Track::stepEffects(float seconds)
{
    if (m_effects != nullptr)
        m_effects->advance(seconds);
}

// The effects' poses wait for the frame's hand-over (applyEffectPoses): the Culler reads their
// objects' flags and transforms while the Logic row ticks.
void Track::finishEffects()
{
    if (m_effects != nullptr)
        FrameHandOver::post(m_effectPoses);
}

void Track::applyEffectPoses()
{
    if (m_effects != nullptr)
        m_effects->updateObjects();
}

bool Track::isEffectObject(const BaseObject* root) const
{
    return m_effects != nullptr && m_effects->isEffectObject(root);
}

void Track::createSplashEffect(const kz::Vector3<float>& position, const kz::Vector3<float>& scale)
{
    if (m_effects == nullptr)
        return;
    Effect* splash = m_effects->createEffect(librarytypes::kWaterSplash, 1, 1.0f);
    if (splash == nullptr)
        return;
    splash->setPosition(position);
    splash->setRotation(kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f));
    splash->setScale(scale);
}

void Track::addEffectGroup(OctreeItem* group)
{
    registerGroup(group, KindUnfiled, false);
}

void Track::removeEffectGroup(OctreeItem* group)
{
    if (group == nullptr)
        return;
    unregisterGroupFromScene(group);
    group->deleteAttachedObjects();
    delete group;
}
