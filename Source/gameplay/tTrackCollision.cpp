// Collision handling of the track's objects: the broken pieces and the per-tick impact damage.
#include "Source/gameplay/tTrack.h"

#include "Source/GameUtils/tObjectKindChecks.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"

using kz::BaseObject;
using kz::BulletObject;

namespace {

constexpr int32_t kGameModeSupercross = 2;
constexpr int32_t kEditorToolSelection = 2;

} // namespace

void Track::addBrokenPieces(BaseObject* object)
{
    if (object == nullptr)
        return;
    // Only the insertion depends on this test: the children of a piece already in the table are
    // still visited, so ones attached since then get in too.
    if (!m_brokenPieces.contains(object))
        m_brokenPieces.insert(object, object);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        addBrokenPieces(object->getChild(i));
}

void Track::applyImpactDamage()
{
    if (isEditorGameState() && editorSimulationRunning() && editorToolMode() == kEditorToolSelection)
        return;
    if (m_gameMode == kGameModeSupercross)
        return;
    for (BaseObject* object : m_dynamicObjects) {
        // The static cast below relies on this kind check; local bike bodies take no impact damage
        // here.
        if (!objectkinds::isRigidBody(object) || isLocalBikeBody(object))
            continue;
        auto* body = static_cast<BulletObject*>(object);
        if (body->getRigidBody() == nullptr)
            continue;
        // The first 1.0 of the summed impact is taken off: a sum of 3.5 passes on 2.5, while 0.4
        // passes on 0, with the call still made.
        const float impact = body->getImpactSum(0) - 1.0f;
        damageObject(body, impact > 0.0f ? impact : 0.0f);
    }
}

// [call site] The editor's simulation switch; off without an editor.
bool Track::editorSimulationRunning() const
{
    return false;
}
