// Track files and object-group files on arbitrary bytes, as they arrive from the sharing layer:
// the header, the LZMA body, the chunk walk and the object chunk readers, in dry runs and in real
// loads into a small fixture library. Objects of the placed-camera type become the track's cameras,
// so that the camera chunk's records are read into them. The first input byte picks the mode: bit 0 a dry run, bit 1
// the object-group container. Nothing read may crash; a dry run creates nothing.

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using kz::BaseObject;
using kz::graphics::engine::ObjectCollection;

// Types of the fixture library: plain, an event (no colours, a lamp), the placeholder, an area
// condition, the two scalable types, a water type and the placed camera.
constexpr uint32_t kFixtureTypes[] = {0x11223344u,
                                      0x55667788u,
                                      librarytypes::kPlaceholder,
                                      librarytypes::kAreaCondition,
                                      librarytypes::kScalableBlock,
                                      librarytypes::kWorldEdge,
                                      librarytypes::kWaterA,
                                      librarytypes::kPlacedCamera};

// Objects are dummies with game data, kept out of the track so that every input starts alike.
class FixtureLoader : public TrackLoader {
public:
    explicit FixtureLoader(Track& track) : TrackLoader(track), m_cameras(*track.getCameraObjectManager()) {}
    ~FixtureLoader() override
    {
        for (BaseObject* object : m_made) {
            m_cameras.onObjectRemoved(object);
            delete TrackObjectData::of(object);
            object->release();
        }
    }
    BaseObject* createObject(uint32_t typeId, uint32_t variation) override
    {
        auto* library = kz::getService<ObjectCollection>();
        ObjectCollection::ObjectInfo* entry = library->findEntry(typeId, false);
        if (entry == nullptr)
            return nullptr;
        auto* object = new kz::graphics::engine::DummyObject();
        object->setVariation(variation);
        if (typeId == 0x55667788u) {
            auto* lamp = new kz::graphics::engine::LightObject();
            object->addChild(lamp);
            lamp->release();
        }
        auto* data = new TrackObjectData();
        data->entry = entry;
        object->setGameData(data);
        m_made.push_back(object);
        return object;
    }
    void objectLoaded(BaseObject* object) override
    {
        rememberLoadedObject(object);
        m_cameras.onObjectAdded(object, nullptr);
    }
    size_t madeCount() const { return m_made.size(); }

private:
    CameraObjectManager& m_cameras;
    std::vector<BaseObject*> m_made;
};

struct Fixture {
    kz::ServiceRegistry services;
    ObjectCollection library;
    std::vector<std::unique_ptr<ObjectCollection::ObjectInfo>> entries;

    Fixture()
    {
        kz::registerService(&library, kz::ServiceObjectCollection);
        for (const uint32_t type : kFixtureTypes) {
            auto entry = std::make_unique<ObjectCollection::ObjectInfo>();
            entry->m_id = type;
            entry->gameGroupFlags = type == 0x55667788u ? 0x0004 : 0;
            library.registerEntry(entry.get());
            entries.push_back(std::move(entry));
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    static Track* track = new Track();
    (void)fixture;
    if (size < 1)
        return 0;
    const bool dryRun = (data[0] & 1) != 0;
    const bool group = (data[0] & 2) != 0;
    // As before every load of the game: the track forgets the objects of the previous input, which
    // died with its loader (the game character, camera and activation references).
    track->clearTrack();
    std::vector<uint8_t> input(data + 1, data + size);
    FixtureLoader loader(*track);
    kz::MemoryStream stream(input.data(), static_cast<int>(input.size()), kz::BaseStream::FLAG_NOT_OWNER);
    ObjectGroup members;
    const int result = group ? loader.loadObjectGroup(&members, stream, dryRun) : loader.loadTrack(stream, dryRun);
    if (result != 0 && result != TrackLoader::kFormatError && result != TrackLoader::kOtherUsersTrack)
        __builtin_trap();
    if (dryRun && (loader.madeCount() != 0 || members.getCount() != 0))
        __builtin_trap();
    return 0;
}
