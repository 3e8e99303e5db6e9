#pragma once

#include "Source/gameplay/logic/tChunkReferences.h"
#include "tTrackLoader.h"

// The track file around the trigger-system chunk: the save's numbering when writing, the file's
// object table and the objects this load created when reading.
class TrackLoaderTriggerReferences final : public TriggerSystem::ChunkReferences {
public:
    TrackLoaderTriggerReferences(const TrackLoader& loader, const TrackLoader::ObjectIndexMap* indices)
        : m_loader(loader), m_indices(indices)
    {
    }

    bool isSaved(kz::BaseObject* object) const override;
    int32_t getSavedCount() const override { return m_indices != nullptr ? m_indices->getCount() : 0; }
    kz::BaseObject* getSavedObject(int32_t index) const override { return m_indices->at(index); }
    bool canWriteReference(kz::BaseObject* object) const override;
    void writeReference(kz::ByteWriter& out, kz::BaseObject* object) const override;
    bool isLoaded(kz::BaseObject* object) const override;
    kz::BaseObject* readReference(kz::ByteReader& in) const override;
    kz::BaseObject* tableObject(int32_t index) const override;

private:
    const TrackLoader& m_loader;
    const TrackLoader::ObjectIndexMap* m_indices;
};
