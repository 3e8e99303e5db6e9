/*
 * Passes the camera records' object questions on to the track loader: references are written and
 * checked against the save's numbering, while loads answer from the loaded objects.
 */
#include "tTrackLoaderCameraObjects.h"

#include "kz/base/kzByteWriter.h"

void TrackLoaderCameraObjects::writeReference(kz::ByteWriter& out, kz::BaseObject* object) const
{
    // Without a numbering the reference still goes out, as kRefNone, so the field is not missing
    // from the stream.
    if (m_indices == nullptr) {
        out.i16(TrackLoader::kRefNone);
        return;
    }
    m_loader.writeObjectReference(out, *m_indices, object);
}

kz::BaseObject* TrackLoaderCameraObjects::readReference(kz::ByteReader& in, bool skip) const
{
    return m_loader.readObjectReference(in, skip);
}

bool TrackLoaderCameraObjects::isSaved(kz::BaseObject* object) const
{
    return m_indices != nullptr && object != nullptr && m_indices->find(object) != nullptr;
}

bool TrackLoaderCameraObjects::isLoaded(kz::BaseObject* object) const
{
    return object != nullptr && m_loader.isLoadedObject(object);
}

kz::BaseObject* TrackLoaderCameraObjects::loadedObject(int32_t index) const
{
    const TrackLoader::ObjectList& objects = m_loader.getLoadedObjects();
    // An index outside the list gives null.
    return index >= 0 && index < objects.getCount() ? objects[index] : nullptr;
}

kz::BaseObject* TrackLoaderCameraObjects::playerBikePart(uint32_t nameHash) const
{
    return m_loader.findBikePart(nameHash);
}
