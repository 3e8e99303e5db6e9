#pragma once

// What a loaded track is made of, as far as a save and load must keep it: its loaded objects'
// count and its checkpoints' positions.

#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include <string>
#include <vector>

namespace zvtest {

struct TrackShape {
    size_t objects = 0;
    std::vector<std::string> checkpoints;

    bool operator==(const TrackShape& other) const
    {
        return objects == other.objects && checkpoints == other.checkpoints;
    }

    static TrackShape of(const TrackLoader& loader, Track& track)
    {
        TrackShape result;
        result.objects = static_cast<size_t>(loader.getLoadedObjects().getCount());
        for (const Checkpoint* checkpoint : track.getCheckpoints()) {
            const auto position = checkpoint->m_object->getPosition();
            result.checkpoints.push_back(std::to_string(position.x) + "," + std::to_string(position.y) + "," +
                                         std::to_string(position.z));
        }
        return result;
    }
};

} // namespace zvtest
