#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzString.h"

#include <cstdint>

class Track;

namespace kz {
class InputStream;
}

// Reads and builds a track between frames (row 4): from a stream when one is given, else the
// player's own track of the id, else the built-in track file of the id. The play state queues it
// at its start; the state switch and the load happen between the same two frames.
class DOTrackLoad : public DelayedOperation {
public:
    // The id of the empty built-in track.
    static constexpr uint16_t kEmptyTrackId = 0xFFFF;

    // The user-track flag is the low byte of the packed value, the track id its high 16 bits.
    DOTrackLoad(uint32_t packedTrack, uint8_t loadOption);
    // Reads the track from the stream, which must outlive the run.
    explicit DOTrackLoad(kz::InputStream* stream);

    void run() override;

    // "tracks/track_empty.trk" for the empty track's id, else "tracks/track<id>.trk".
    static kz::String builtInTrackPath(uint16_t trackId);

    kz::InputStream* m_pStream = nullptr;
    uint8_t m_userTrack = 0;
    uint16_t m_trackId = kEmptyTrackId;
    uint8_t m_loadOption = 0;

private:
    void loadBuiltInTrack(Track& track);
};
