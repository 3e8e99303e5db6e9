/*
 * Gives the trigger-system chunk its view of the objects in a track file by passing each question
 * on to the track loader. Saving goes through the index map, and without a map no object counts as
 * saved. Loading uses the loader's object table instead.
 */
#include "tTrackLoaderTriggerReferences.h"

#include "kz/base/kzByteWriter.h"

static_assert(TriggerSystem::ChunkReferences::kFormatError == TrackLoader::kFormatError);

bool TrackLoaderTriggerReferences::isSaved(kz::BaseObject* object) const
{
    return m_indices != nullptr && object != nullptr && m_indices->find(object) != nullptr;
}

bool TrackLoaderTriggerReferences::canWriteReference(kz::BaseObject* object) const
{
    return m_indices != nullptr && m_loader.canWriteObjectReference(object, *m_indices);
}

void TrackLoaderTriggerReferences::writeReference(kz::ByteWriter& out, kz::BaseObject* object) const
{
    if (m_indices == nullptr) {
        // Without a map a reference still takes its place in the output, as none.
        out.i16(TrackLoader::kRefNone);
        return;
    }
    m_loader.writeObjectReference(out, *m_indices, object);
}

bool TrackLoaderTriggerReferences::isLoaded(kz::BaseObject* object) const
{
    return object != nullptr && m_loader.isLoadedObject(object);
}

kz::BaseObject* TrackLoaderTriggerReferences::readReference(kz::ByteReader& in) const
{
    return m_loader.readObjectReference(in, false);
}

kz::BaseObject* TrackLoaderTriggerReferences::tableObject(int32_t index) const
{
    const TrackLoader::ObjectList& objects = m_loader.getLoadedObjects();
    // An index outside the table gives null, not an error.
    return index >= 0 && index < objects.getCount() ? objects[index] : nullptr;
}
