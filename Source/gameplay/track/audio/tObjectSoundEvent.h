#pragma once

namespace kz {
class BaseObject;
}
namespace kz::soundsystem {
class Source;
}

// A sound that follows a track object: the object, of which the entry holds one counted
// reference, and the source that plays at the object's place, owned by the track.
struct ObjectSoundEvent {
    kz::BaseObject* object = nullptr;
    kz::soundsystem::Source* source = nullptr;
};
