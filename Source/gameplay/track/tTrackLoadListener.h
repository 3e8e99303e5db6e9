#pragma once

#include <cstdint>

// Told by the track about clearing, load completion and load results. The track never owns a
// listener and walks a copy of its list, so a listener may add or remove listeners from inside a
// notice.
class ITrackLoadListener {
public:
    virtual ~ITrackLoadListener() = default;
    // A load starts clearing the track.
    virtual void notifyPreTrackLoad() = 0;
    // After a successful load, before its result.
    virtual void notifyPostTrackLoad() = 0;
    // error 0 on success; afterParsing: from load completion (true) or from the failure path.
    virtual void notifyTrackLoadResult(int32_t error, bool afterParsing) = 0;
    // Relayed for the editor when it stores a new track number.
    virtual void notifyTrackSaveResult(int32_t result) = 0;
};
