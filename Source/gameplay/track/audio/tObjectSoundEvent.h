#pragma once

#include "kz/base/kzRef.h"

namespace kz {
class BaseObject;
}
namespace kz::soundsystem {
class Source;
}

// A sound that follows a track object: the object, which the entry holds, and the source that
// plays at the object's place, owned by the track.
struct ObjectSoundEvent {
    kz::Ref<kz::BaseObject> object;
    kz::soundsystem::Source* source = nullptr;
};
