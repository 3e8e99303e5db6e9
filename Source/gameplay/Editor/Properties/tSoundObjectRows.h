#pragma once

// The rows of sound objects: category and sound by loop kind, volume, pitch, the four parameter
// sliders of the parameters page, enabled, static and the play button, over the track's sound
// records.

class SoundObjectRecord;
namespace kz {
class BaseObject;
}

namespace SoundObjectRows {

// The member's sound record, or null for an object that is no sound object.
SoundObjectRecord* soundOf(const kz::BaseObject* object);
void registerRows();

} // namespace SoundObjectRows
