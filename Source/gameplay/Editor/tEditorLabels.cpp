// The floating labels of the editor's 3-D view: each object that shows one of the skill game's
// counters is labelled with the counter's name, several counters on one object stacked upwards in
// configuration order, and the track's game character (an object) with its own label. They are
// made anew every frame.

#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tScoreValueConfig.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/tGameBase.h"

namespace editor_labels {

constexpr const char* kCounterLabels[ScoreValueConfig::kCount] = {
    "EDITOR_SKILL_GAME_SCORE_COUNTER_LABEL_NAME0", "EDITOR_SKILL_GAME_SCORE_COUNTER_LABEL_NAME1",
    "EDITOR_SKILL_GAME_SCORE_COUNTER_LABEL_NAME2", "EDITOR_SKILL_GAME_SCORE_COUNTER_LABEL_NAME3",
    "EDITOR_SKILL_GAME_SCORE_COUNTER_LABEL_NAME4"};
constexpr const char* kGameCharacterLabel = "TRACK_PROPERTIES_MENU_GAMEMODE_GAMECHARACTER_BUTTON";
// The skill game's mode id, and the game-character mode in which an object is the character.
constexpr int32_t kSkillGameMode = 3;
constexpr int32_t kCharacterIsObject = 2;

} // namespace editor_labels

void Editor::showSkillGameLabels()
{
    using namespace editor_labels;
    const GameBase* game = GameBase::getInstance();
    const GameModeSupport* modes = game != nullptr ? game->m_pGameModeSupport : nullptr;
    const auto* skillGame =
        modes != nullptr ? dynamic_cast<const GameModeSkillGame*>(modes->getGameMode(kSkillGameMode)) : nullptr;
    if (skillGame != nullptr) {
        // How many labels each object carries so far.
        kz::HashMap<kz::BaseObject*, int32_t> counts;
        for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
            const ScoreValueConfig& config = skillGame->getScoreConfig(i);
            kz::BaseObject* shown = config.dataSource != nullptr && config.type == ScoreValueConfig::TypeDataSource
                                        ? config.dataSource->getObject()
                                        : nullptr;
            if (shown == nullptr)
                continue;
            int32_t* count = counts.find(shown);
            const int32_t earlier = count != nullptr ? (*count)++ : 0;
            if (count == nullptr)
                counts.insert(shown, 1);
            addOverlayText(i, kCounterLabels[i], getObjectWorldPosition(shown, false), kLabelSize,
                           kLabelLift + kLabelLiftStep * static_cast<float>(earlier));
        }
    }
    const Track* world = track();
    kz::BaseObject* character = world != nullptr ? world->getGameCharacterObject() : nullptr;
    if (world != nullptr && world->getGameCharacterType() == kCharacterIsObject && character != nullptr)
        addOverlayText(kGameCharacterLabelOwner, kGameCharacterLabel, getObjectWorldPosition(character, false),
                       kLabelSize, 0.0f);
}

void Editor::addOverlayText(int32_t owner, const char* textId, const kz::Vector3<float>& position, float size,
                            float lift)
{
    if (m_overlayTextSink) {
        m_overlayTextSink(OverlayLabel{owner, textId, position, size, lift});
        return;
    }
    // The label's owner id is its id in the frame's overlay list.
    ::addOverlayText(position, size, owner, textId, lift);
}
