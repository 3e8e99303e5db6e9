#pragma once

#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "tTrackLoader.h"

// The object table of the track file that a loader reads or writes, as the camera records see it.
// A save gives the save's object numbering; a load gives none and answers from the objects the
// file's object chunk created.
class TrackLoaderCameraObjects final : public CameraRecordObjects {
public:
    TrackLoaderCameraObjects(const TrackLoader& loader, const TrackLoader::ObjectIndexMap* indices)
        : m_loader(loader), m_indices(indices)
    {
    }

    void writeReference(kz::ByteWriter& out, kz::BaseObject* object) const override;
    kz::BaseObject* readReference(kz::ByteReader& in, bool skip) const override;
    bool isSaved(kz::BaseObject* object) const override;
    bool isLoaded(kz::BaseObject* object) const override;
    kz::BaseObject* loadedObject(int32_t index) const override;
    kz::BaseObject* playerBikePart(uint32_t nameHash) const override;

private:
    const TrackLoader& m_loader;
    const TrackLoader::ObjectIndexMap* m_indices;
};
