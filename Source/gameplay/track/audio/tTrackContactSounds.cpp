// Contact sounds of the track's bodies: the impact sound of a hit, the movement sound of a body
// that rolls or slides over a material, and the end of the records of bodies no longer hit.
#include "Source/gameplay/track/tTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKeys.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/physics/tImpactRecord.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzSort.h"
#include "kz/base/kzString.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"

#include <algorithm>
#include <string>

using kz::soundsystem::Source;

namespace {

// Steps a record lives on without a new hit.
constexpr uint32_t kRecordSteps = 32;
// Impact sounds started in one step at most.
constexpr int kImpactSoundsPerStep = 2;
// Bodies at least this large keep a movement sound.
constexpr float kMovementSoundRadius = 1.0f;
constexpr float kStepSeconds = 1.0f / 60.0f;

const char* const kMovementEvent = "ZorvanKVQ/BikeMovement/Movement";

// The movement event of a material: its name follows the prefix with the first letter raised.
kz::HashKey movementEventOf(const kz::DBValue& material)
{
    const auto text = material.toString();
    std::string name = std::string(kMovementEvent) + std::string(text.getData(), static_cast<size_t>(text.getLength()));
    const size_t first = std::char_traits<char>::length(kMovementEvent);
    if (name.size() > first && name[first] >= 'a' && name[first] <= 'z')
        name[first] = static_cast<char>(name[first] - 'a' + 'A');
    return kz::HashKey(name.c_str(), true);
}

// The impact event of the body's definition: "collisionSound" of its object node.
const kz::DBValue* collisionSoundOf(const TrackObjectData& data)
{
    const kz::DBNode* node = ObjectProperty::findObjectNode(ObjectProperty::definitionOf(data.entry));
    return node != nullptr ? node->getValue(ObjectKeys::collisionSound) : nullptr;
}

} // namespace

void Track::updateContactSounds()
{
    if (m_collisionRecords.getCount() >= 2)
        kz::sort(m_collisionRecords.getData(), m_collisionRecords.getCount(),
                 [](const ImpactRecord* a, const ImpactRecord* b) { return b->level < a->level; });
    int started = 0;
    for (ImpactRecord* record : m_collisionRecords) {
        followWithMovementSound(*record);
        if (record->tick == m_raceTicks && record->soundState == ImpactRecord::Sound::Undecided &&
            startImpactSound(*record) && ++started == kImpactSoundsPerStep)
            return;
    }
    dropOldImpactRecords();
}

// A body with a movement sound and a material it touches: the material's movement event, its
// "speed" following the body.
void Track::followWithMovementSound(ImpactRecord& record)
{
    if (record.soundState != ImpactRecord::Sound::Owned || record.material == nullptr)
        return;
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    const int32_t event = sound != nullptr ? sound->loadEvent(movementEventOf(*record.material)) : -1;
    if (event == -1)
        return;
    kz::soundsystem::Source& source = *record.sound;
    if (source.getEventHash() != event)
        source.setEvent(event, false);
    // A new event starts stopped.
    if (!source.isPlaying())
        source.play();
    static const uint32_t speed = kz::hashString("speed");
    source.setParameter(speed, std::min(0.05f * record.body->getLinearVelocity().getLength(), 1.0f));
    source.update(kStepSeconds);
    source.setPosition(record.body->getPosition());
}

// The hit of this step sounds with the event its definition names, and decides whether the body
// keeps a movement sound. True when a sound started.
bool Track::startImpactSound(ImpactRecord& record)
{
    const TrackObjectData* data = record.gameData();
    if (data == nullptr)
        return false;
    const kz::DBValue* event = collisionSoundOf(*data);
    const std::string name = event != nullptr ? std::string(event->toString().getData()) : std::string();
    if (name.empty())
        return false;

    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    record.sound = record.body->getRadius() >= kMovementSoundRadius && sound != nullptr ? sound->createSource() : nullptr;
    record.soundState = record.sound != nullptr ? ImpactRecord::Sound::Owned : ImpactRecord::Sound::None;

    if (!(record.level > 0.0f))
        return false;
    kz::soundsystem::Source* started = playSoundAt(nullptr, kz::HashKey(name.c_str(), true),
                                                   getObjectWorldPosition(record.body.get(), false), 1000.0f, 1.0f, 0);
    if (started == nullptr)
        return false;
    static const uint32_t velocity = kz::hashString("velocity");
    started->setParameter(velocity, record.level * 0.25f);
    CollisionSoundParams params;
    ObjectProperty::readCollisionSoundParams(ObjectProperty::definitionOf(data->entry), record.root->getVariation(),
                                             params);
    for (auto it = params.begin(); it.isValid(); it.next())
        started->setParameter(kz::hashString(it.getKey().text.getData()), it.getValue());
    record.body->setLastSoundTick(m_raceTicks);
    return true;
}

void Track::dropOldImpactRecords()
{
    int32_t kept = 0;
    for (int32_t i = 0; i < m_collisionRecords.getCount(); ++i) {
        ImpactRecord* record = m_collisionRecords[i];
        if (m_raceTicks - record->tick > kRecordSteps)
            delete record;
        else
            m_collisionRecords[kept++] = record;
    }
    m_collisionRecords.truncate(kept);
}

void Track::releaseCollisionRecords()
{
    for (ImpactRecord* record : m_collisionRecords)
        delete record;
    m_collisionRecords.clear();
}
