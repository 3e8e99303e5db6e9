/*
 * Changes an object's type and variation on the current track and, when asked, then applies the
 * visibility mode that fits the game at that moment. The mode is worked out in the run and not at
 * construction, so a test drive begun or ended while the operation waited is taken into account.
 */
#include "Source/DelayedOperation/tDOObjectIdChange.h"

#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace {

// Visibility modes.
constexpr int32_t kModePlay = 1;
constexpr int32_t kModeEditor = 2;
constexpr int32_t kModeDebugIcons = 4;

// Never without an editor.
bool editorInTestDrive(const GameBase& game)
{
    return game.m_pEditor != nullptr && game.m_pEditor->isTestDriving();
}

bool editorShowsDebugIcons(const GameBase& game)
{
    return game.m_pEditor != nullptr && game.m_pEditor->isDebugIconVisible();
}

} // namespace

DOObjectIdChange::DOObjectIdChange(kz::BaseObject* object, uint32_t typeId, uint32_t variation, uint8_t changeOption,
                                   bool refreshVisibility)
    : m_object(object), m_typeId(typeId), m_variation(variation), m_changeOption(changeOption),
      m_refreshVisibility(refreshVisibility)
{
}

DOObjectIdChange::~DOObjectIdChange() = default;

int32_t DOObjectIdChange::visibilityModeOf(const GameBase& game)
{
    // Asked before the game state, so a test drive decides the mode even while the state is the
    // editor's.
    if (editorInTestDrive(game))
        return editorShowsDebugIcons(game) ? kModeDebugIcons : kModePlay;
    // A missing game state counts as not editing and gives mode 1.
    const bool editing = game.m_pGameState != nullptr && game.m_pGameState->getTypeId() == GameState::TypeEditor;
    return editing ? kModeEditor : kModePlay;
}

void DOObjectIdChange::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr || m_object == nullptr)
        return;
    track->changeObjectType(m_object.get(), m_typeId, m_variation, m_changeOption != 0);
    // game cannot be null here: without it track would be null and the run would have returned
    // above.
    if (m_refreshVisibility)
        track->applyObjectVisibility(m_object.get(), visibilityModeOf(*game));
}
