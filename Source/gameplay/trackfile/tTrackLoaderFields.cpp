// The value encodings every chunk of the track files shares: colours, short texts and references
// from one stored object to another.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzUtf8Prefix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <cstring>

namespace track_loader_fields {

// Turns a stored byte back into a component from 0 to 1: 255 gives 1.0 and 127 gives about 0.498.
constexpr float kByteToUnit = 0.003921569f;

// The fraction is cut, not rounded: 0.5 becomes 127.5 and is stored as 127. Nothing is clamped
// here, so 1.5 becomes 382 and wraps to 126.
uint8_t colourByte(float component) { return TrackLoader::truncatedByte(component * 255.0f); }

// Needs a non-null object; both reference functions below test for null before they get here.
uint32_t nameHashOf(const kz::BaseObject* object) { return object->getName().getHash(); }

// The stored index of an object, or -1 when it has none or one a reference cannot carry.
int32_t storedIndex(const TrackLoader::ObjectIndexMap& indices, kz::BaseObject* object)
{
    const int32_t* index = object != nullptr ? indices.find(object) : nullptr;
    // A reference stores the index in the same 16 bits as the negative special codes, so a
    // negative index would be read back as a code. The upper bound is what the cast to int16_t in
    // writeObjectReference relies on.
    if (index == nullptr || *index < 0 || *index > TrackLoader::kMaxReferenceIndex)
        return -1;
    return *index;
}

// The track object a part belongs to, when that one is numbered; -1 otherwise.
int32_t ownerIndex(const TrackLoader::ObjectIndexMap& indices, kz::BaseObject* object)
{
    kz::BaseObject* root = GameUtils::getTrackObjectRoot(object);
    // A root is not a part of itself, so an unnumbered root object gives -1 here and the later
    // rules decide how it is written.
    return root != nullptr && root != object ? storedIndex(indices, root) : -1;
}

} // namespace track_loader_fields
using namespace track_loader_fields;

uint8_t TrackLoader::truncatedByte(float value)
{
    // Converting a float outside the int32_t range is undefined in C++, so such values give 0, and
    // so does NaN, for which the comparisons are false. Inside the range the low eight bits
    // remain: 300.7 gives 300 and then 44, and -1 gives 255.
    return value > -2147483648.0f && value < 2147483648.0f ? static_cast<uint8_t>(static_cast<int32_t>(value)) : 0;
}

// An object without track data or without a library entry gives 0, so callers can compare the
// result with the library types without a null test of their own.
uint32_t TrackLoader::typeIdOf(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
}

// Writes a 16-bit code, followed by a payload whose size depends on the code: nothing for a plain
// index, a 4-byte hash for a bike part, a 2-byte owner index and a 4-byte hash for a part, a
// 2-byte index for a connection target. The first rule that fits wins, so the order of the tests
// is part of the format's meaning. readObjectReference must consume exactly the same bytes for
// each code.
void TrackLoader::writeObjectReference(kz::ByteWriter& out, const ObjectIndexMap& indices, kz::BaseObject* object) const
{
    if (object == nullptr) {
        out.i16(kRefNone);
        return;
    }
    // The object's own index comes first, so a numbered track object whose name happens to match a
    // bike part is still stored by index.
    const int32_t index = storedIndex(indices, object);
    if (index >= 0) {
        out.i16(static_cast<int16_t>(index));
        return;
    }
    // A group save holds only its own objects, so the codes for the bike, the cameras and the
    // activation volume are used in track saves alone.
    const bool trackSave = !s_groupSaveMode;
    const uint32_t type = typeIdOf(object);
    if (trackSave && isBikePart(nameHashOf(object))) {
        out.i16(kRefBikePart).u32(nameHashOf(object));
        return;
    }
    if (trackSave && type == librarytypes::kDefaultCamera) {
        out.i16(kRefDefaultCamera);
        return;
    }
    // The part is found again by its name hash below the owner, so the owner's index and the hash
    // are stored together.
    const int32_t owner = ownerIndex(indices, object);
    if (owner >= 0) {
        out.i16(kRefPart).u16(static_cast<uint16_t>(owner)).u32(nameHashOf(object));
        return;
    }
    if (trackSave && type == librarytypes::kPhysicsActivation) {
        out.i16(kRefActivationVolume);
        return;
    }
    if (trackSave && type == librarytypes::kDefaultCameraTarget) {
        out.i16(kRefCameraTarget);
        return;
    }
    if (type == librarytypes::kConnectionTarget0 || type == librarytypes::kConnectionTarget1) {
        // A target without a connection (or one whose owner is not saved) would leave the reader
        // without the index it expects: such a target is written as no object.
        const int32_t connection = storedIndex(indices, connectionOwner(object));
        if (connection >= 0) {
            out.i16(type == librarytypes::kConnectionTarget0 ? kRefConnectionFirst : kRefConnectionSecond)
                .u16(static_cast<uint16_t>(connection));
            return;
        }
    }
    out.i16(kRefNone);
}

// Null counts as not writable here, although writeObjectReference has a code for it. In a group
// save only numbered objects, parts of numbered objects and targets of a numbered connection owner
// pass.
bool TrackLoader::canWriteObjectReference(kz::BaseObject* object, const ObjectIndexMap& indices) const
{
    if (object == nullptr)
        return false;
    if (storedIndex(indices, object) >= 0 || ownerIndex(indices, object) >= 0)
        return true;
    const uint32_t type = typeIdOf(object);
    if (!s_groupSaveMode && (isBikePart(nameHashOf(object)) || type == librarytypes::kDefaultCamera ||
                             type == librarytypes::kPhysicsActivation))
        return true;
    if (type == librarytypes::kConnectionTarget0 || type == librarytypes::kConnectionTarget1)
        return storedIndex(indices, connectionOwner(object)) >= 0;
    return false;
}

// Reads what writeObjectReference wrote. With skip set the payload is still consumed, so the
// stream stays in step, but nothing is looked up and the result is null. Indices refer to
// m_loadedObjects, which must therefore already hold the objects in the order in which the save
// numbered them.
kz::BaseObject* TrackLoader::readObjectReference(kz::ByteReader& in, bool skip) const
{
    const int16_t code = in.i16();
    const auto entry = [this](int32_t index) -> kz::BaseObject* {
        // Stored indices come from the file, so one past the end of the table gives null instead
        // of an access outside it.
        return index >= 0 && index < m_loadedObjects.getCount() ? m_loadedObjects[index] : nullptr;
    };
    switch (code) {
    case kRefBikePart: {
        const uint32_t hash = in.u32();
        return skip || !in.ok() ? nullptr : findBikePart(hash);
    }
    case kRefPart: {
        const uint16_t index = in.u16();
        const uint32_t hash = in.u32();
        kz::BaseObject* owner = skip || !in.ok() ? nullptr : entry(index);
        if (owner == nullptr)
            return nullptr;
        kz::BaseObject* part = owner->findObject(hash);
        // When the owner has no part of that name, the reference falls back to the owner itself.
        return part != nullptr ? part : owner;
    }
    case kRefConnectionFirst:
    case kRefConnectionSecond: {
        const uint16_t index = in.u16();
        kz::BaseObject* owner = skip || !in.ok() ? nullptr : entry(index);
        return owner != nullptr ? connectionTarget(owner, code == kRefConnectionSecond) : nullptr;
    }
    case kRefDefaultCamera:
        return skip ? nullptr : defaultCameraObject();
    case kRefActivationVolume:
        return skip ? nullptr : activationVolume();
    case kRefCameraTarget:
        return skip ? nullptr : defaultCameraTarget();
    default:
        // A plain index arrives here, and so does a negative code without a case of its own, which
        // the range test in entry turns into null.
        return skip || !in.ok() ? nullptr : entry(code);
    }
}

void TrackLoader::writeColorRGB(kz::ByteWriter& out, const kz::Color& colour)
{
    // Alpha is not stored; readColorRGB sets it to 1.
    out.u8(colourByte(colour.r)).u8(colourByte(colour.g)).u8(colourByte(colour.b));
}

kz::Color TrackLoader::readColorRGB(kz::ByteReader& in)
{
    // The bytes are read in separate statements because C++ does not fix the order in which
    // function arguments are evaluated.
    const uint8_t r = in.u8();
    const uint8_t g = in.u8();
    const uint8_t b = in.u8();
    return kz::Color(r * kByteToUnit, g * kByteToUnit, b * kByteToUnit, 1.0f);
}

void TrackLoader::writeShortText(kz::ByteWriter& out, const char* text)
{
    // At most 255 bytes, back to the start of the character that the 255th byte would split.
    const size_t length = text != nullptr ? kz::utf8PrefixLength(text, std::strlen(text), 255) : 0;
    // One length byte and then the text without a terminator; null and empty text are both a
    // single 0 byte. With 254 ASCII bytes followed by a two-byte character, the length is 254.
    out.u8(static_cast<uint8_t>(length));
    if (length > 0)
        out.bytes(text, static_cast<int>(length));
}

bool TrackLoader::readShortText(kz::ByteReader& in, char (&text)[256])
{
    const int length = in.u8();
    // The length is at most 255, so the text and its terminator fit the 256 bytes of the buffer.
    const int got = in.bytes(text, length);
    if (!in.ok() || got != length) {
        // On failure the caller's buffer holds an empty text, not a partly read one.
        text[0] = '\0';
        return false;
    }
    text[length] = '\0';
    return true;
}

// ---- Reference targets of later parts of the game ----
// The bike: code -2 names a part of the first local bike by its name hash.
kz::BaseObject* TrackLoader::findBikePart(uint32_t nameHash) const
{
    Bike* bike = m_track.getLocalBike(0);
    return bike != nullptr ? bike->findPart(nameHash) : nullptr;
}
bool TrackLoader::isBikePart(uint32_t nameHash) const
{
    // Saving uses the same lookup as loading, so without a local bike no object is written as a
    // bike part.
    return findBikePart(nameHash) != nullptr;
}
// The camera objects: codes -3 and -6 name the global default camera's object and its target.
static CameraObjectDefault* globalDefaultCamera(const Track& track)
{
    const CameraObjectManager* cameras = track.getCameraObjectManager();
    return cameras != nullptr ? cameras->getDefaultCamera(0) : nullptr;
}
kz::BaseObject* TrackLoader::defaultCameraObject() const
{
    const CameraObjectDefault* camera = globalDefaultCamera(m_track);
    return camera != nullptr ? camera->getSceneObject() : nullptr;
}
kz::BaseObject* TrackLoader::defaultCameraTarget() const
{
    const CameraObjectDefault* camera = globalDefaultCamera(m_track);
    return camera != nullptr ? camera->getTargetObject() : nullptr;
}
// The physics activation volume: code -5 names its activation object.
kz::BaseObject* TrackLoader::activationVolume() const
{
    const PhysicsActivationObject* activation = m_track.getPhysicsActivation();
    return activation != nullptr ? activation->getObject() : nullptr;
}
// Codes -7 and -8 name the pivot objects of the connection an indexed object owns.
kz::BaseObject* TrackLoader::connectionTarget(kz::BaseObject* owner, bool second) const
{
    const PhysicsConnectionManager* joints = m_track.getPhysicsConnectionManager();
    const PhysicsConnection* connection = joints != nullptr ? joints->findConnection(owner) : nullptr;
    // Pivot 0 belongs to kRefConnectionFirst and pivot 1 to kRefConnectionSecond, as the writer
    // assigns them from the two target types.
    return connection != nullptr ? connection->getPivotObject(second ? 1 : 0) : nullptr;
}
// The reverse of connectionTarget, used when saving: it goes from a pivot to the object whose
// index is stored.
kz::BaseObject* TrackLoader::connectionOwner(kz::BaseObject* pivot) const
{
    const PhysicsConnectionManager* joints = m_track.getPhysicsConnectionManager();
    const PhysicsConnection* connection = joints != nullptr ? joints->findConnectionByPivot(pivot) : nullptr;
    return connection != nullptr ? connection->getOwnerObject() : nullptr;
}
