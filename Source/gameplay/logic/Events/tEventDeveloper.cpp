/*
 * Chooses its action on an impulse by the stored type: type 0 shows the help message with the
 * stored id, type 1 goes on to award(), and other types do nothing. The game state gates both, as
 * the message is skipped in the editor and the award during a replay. award() then applies the
 * user track check before it unlocks anything.
 */
#include "Source/gameplay/logic/Events/tEventDeveloper.h"

#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

namespace {

// Developer achievement 1 also earns this achievement of the system's manager.
constexpr uint32_t kFirstDeveloperAchievement = 1;
constexpr uint32_t kSystemAchievement = 2;

} // namespace

EventDeveloper::EventDeveloper(kz::BaseObject* object) : Event(EventKindDeveloper, object)
{
    EventDeveloper::reset();
}

void EventDeveloper::reset()
{
    Event::reset();
    m_developerId = 0;
    m_developerType = kTypeAchievement;
}

uint8_t EventDeveloper::onImpulse()
{
    if (!beginImpulse(true, 0))
        return 1;
    if (m_developerType == kTypeTutorial) {
        if (!isEditorGameState())
            showTutorialHelpMessage(m_developerId);
    } else if (m_developerType == kTypeAchievement && !isReplayGameState()) {
        award();
    }
    return 1;
}

// Achievements belong to the game's own tracks: a track of a player could otherwise hand them out.
void EventDeveloper::award()
{
    if (refuseOnUserTrack(m_userTrackLogged, "Developer achievement", m_developerId))
        return;
    // Id 1 gives two awards, system achievement 2 here and platform achievement 1 below; id 5
    // would give just the platform one.
    if (m_developerId == kFirstDeveloperAchievement)
        awardSystemAchievement(kSystemAchievement);
    unlockPlatformAchievement(m_developerId);
}

void EventDeveloper::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void EventDeveloper::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    if (auto* other = dynamic_cast<EventDeveloper*>(&source)) {
        m_developerId = other->m_developerId;
        m_developerType = other->m_developerType;
    }
}

void EventDeveloper::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u32(m_developerId);
    out.u8(static_cast<uint8_t>(m_developerType));
}

int32_t EventDeveloper::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint32_t id = in.u32();
    const uint8_t type = in.u8();
    // Both values are read before either is assigned, so a record that ends early leaves id and
    // type unchanged. The type is not range-checked, and an unknown one makes the impulse do
    // nothing.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    m_developerId = id;
    m_developerType = type;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
