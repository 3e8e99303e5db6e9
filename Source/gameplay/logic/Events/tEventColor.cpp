/*
 * Paints the targets with one stored colour and puts their earlier colours back on a restart.
 * captureInitialState fills a map from target to colours and restart reads it, so nothing can be
 * restored before a capture has run. Both split the targets the same way: a particle effect has a
 * single colour, while other objects go through the colour helpers. An impulse makes no such split
 * and passes the targets on as object modifications.
 */
#include "Source/gameplay/logic/Events/tEventColor.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

namespace {

// Null means either that the track has no effect manager or that the target has no particle
// effect; callers then treat it as an ordinary object.
ParticleEffectRecord* colourEffectOf(Track& track, kz::BaseObject* target)
{
    ParticleEffectManager* effects = track.getParticleEffectManager();
    return effects != nullptr ? effects->findParticleEffect(target) : nullptr;
}

} // namespace

EventColor::EventColor(kz::BaseObject* object) : Event(EventKindColor, object) {}

// One operation carries every target, unlike the per-object records of the other events.
uint8_t EventColor::onImpulse()
{
    if (!beginImpulse())
        return 1;
    TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager != nullptr && manager->isApplyImmediately()) {
        for (kz::BaseObject* target : getTargets()) {
            ObjectModification record(target, m_eventColor, true, 1.0f);
            manager->getTrack().modifyObject(target, &record, false, true);
        }
    } else {
        // Created at the first target, so an event without targets queues nothing. With three
        // targets the first goes into the constructor and the other two through addObject.
        DOObjectModify* operation = nullptr;
        for (kz::BaseObject* target : getTargets()) {
            if (operation == nullptr)
                operation = new DOObjectModify(ObjectModification(target, m_eventColor, true, 1.0f));
            else
                operation->addObject(target);
        }
        if (operation != nullptr)
            queueForMainThread(operation);
    }
    endImpulse();
    return 1;
}

void EventColor::captureInitialState()
{
    // Clearing first drops the entries of targets that an earlier capture saw but the list no
    // longer holds.
    m_snapshots.clear();
    Track* track = TriggerSystemManager::currentTrack();
    for (kz::BaseObject* target : getTargets()) {
        ObjectColorList colours;
        if (const ParticleEffectRecord* effect = track != nullptr ? colourEffectOf(*track, target) : nullptr) {
            ObjectColorRecord record;
            record.slots[0].r = effect->getColor().r;
            record.slots[0].g = effect->getColor().g;
            record.slots[0].b = effect->getColor().b;
            record.slots[0].a = effect->getColor().a;
            record.count = 1;
            colours.pushBack(record);
        } else {
            GameUtils::collectObjectColors(target, colours, true);
        }
        m_snapshots.insert(target, std::move(colours));
    }
}

void EventColor::restart(bool fromCheckpoint)
{
    Track* track = TriggerSystemManager::currentTrack();
    if (track != nullptr && beginRestore(fromCheckpoint)) {
        const bool editing = isEditingOutsideTestDrive();
        for (kz::BaseObject* target : getTargets()) {
            const ObjectColorList* colours = m_snapshots.find(target);
            // A target added after the capture has no entry, and an empty list has no element 0
            // for the effect branch below to read.
            if (colours == nullptr || colours->getCount() == 0)
                continue;
            // The selection highlight would otherwise paint over the restored colours.
            if (editing)
                removeHighlight(target, false);
            if (ParticleEffectRecord* effect = colourEffectOf(*track, target)) {
                const ColorSlot& slot = (*colours)[0].slots[0];
                // The captured alpha is not passed back; the call takes just the three colour
                // channels.
                effect->setColor(slot.r, slot.g, slot.b);
            } else {
                GameUtils::applyObjectColors(target, *colours, 1.0f);
            }
        }
    }
    resetForRestart();
}

void EventColor::removeTarget(kz::BaseObject* object)
{
    Event::removeTarget(object);
    m_snapshots.erase(object);
}

void EventColor::drawEditorLinks()
{
    drawTargetLinks();
}

void EventColor::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
    // A source of another kind still gives its outputs and targets. The snapshots are not copied,
    // so the copy needs a capture of its own.
    if (auto* other = dynamic_cast<EventColor*>(&source)) {
        m_eventColor = other->m_eventColor;
        setResetOnRespawn(other->getResetOnRespawn());
    }
}

void EventColor::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    TrackLoader::writeColorRGB(out, m_eventColor);
    out.boolean(getResetOnRespawn());
    saveTargets(out, references);
}

// Alpha is not stored and keeps its value.
int32_t EventColor::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    kz::Color colour = TrackLoader::readColorRGB(in);
    // Older records lack this byte, and reading it anyway would shift the target list that
    // follows; the current setting stays instead.
    const bool onRespawn = version >= kResetOnRespawnVersion ? in.boolean() : getResetOnRespawn();
    // Colour and flag are assigned after this check, so a record that ends early leaves both as
    // they were, although the outputs have been loaded by then.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    colour.a = m_eventColor.a;
    m_eventColor = colour;
    setResetOnRespawn(onRespawn);
    return loadTargets(in, references);
}

} // namespace TriggerSystem
