// Behaviour chunks of a track file on arbitrary bodies: the first byte picks the family, the
// second the version, the rest is the chunk's body. A headless track holds one object of every
// node kind, created and given to the owners as a load does; the family's reader runs in a dry
// and a real pass. Whatever it reads without an error is written, read back at the writer's
// version and written again: the two writes must be the same bytes. With ZV_FUZZ_SEEDS=<folder> it
// first writes there one trigger-system chunk per version band of its records; the sound-object,
// vibration, area-condition, object-group, force-object, area-force, effect-object,
// physics-connection, building-seed, area-clear and terrain-stamp seeds come from
// tests/Source/gameplay/Editor/chunk_fixtures.py. With ZV_FUZZ_SEED_TRACK=<track file> as well it
// writes the behaviour chunks of that track there too.

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/compression/kzDecodeLZMA.h"
#include "kz/compression/kzLZMACoder.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/managers/BuildingTestWorld.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One definition per node kind: (flags, definition ID). Later families add theirs.
struct Kind {
    uint32_t flags;
    uint32_t id;
};
constexpr Kind kKinds[] = {
    {0x2, librarytypes::kTriggerInterval},           // interval trigger
    {0x400, 0x0C4EC4E0u},                            // checkpoint trigger
    {0x2, librarytypes::kTriggerPlayerState},        // player-state trigger
    {0x4000, 0xD1C43E22u},                           // controller-button trigger (a digital button)
    {0x4000, 0x3F4082F8u},                           // controller-button trigger (a stick direction)
    {0x2, librarytypes::kTriggerBox},                // area trigger
    {0x402, librarytypes::kTriggerHit},              // hit trigger
    {0x20, librarytypes::kFilterGeneric},            // generic filter
    {0x20, librarytypes::kFilterGameCondition},      // game-condition filter
    {0x20, librarytypes::kFilterImpulseCounter},     // impulse counter
    {0x20, librarytypes::kFilterPlayerCondition},    // player-condition filter
    {0x20, librarytypes::kFilterImpulseDelay},       // impulse delay
    {0x20, librarytypes::kFilterImpulseSplitter},    // impulse splitter
    {0x8, librarytypes::kDataSourceVariable},        // variable data source
    {0x8, librarytypes::kDataSourceRandom},          // random data source
    {0x8, librarytypes::kDataSourceGameVariable},    // game-variable data source
    {0x8, librarytypes::kDataSourceCurve},           // curve data source
    {0x8, librarytypes::kDataSourceOperation},       // operation data source
    {0x8, librarytypes::kDataSourceSingleOperation}, // single-operation data source
    {0x8, librarytypes::kDataSourceNOperation},      // n-ary operation data source
    {0x8, librarytypes::kDataSourceObjectInfo},      // object-info data source
    {0x8, librarytypes::kDataSourceDistance},        // distance data source
    {0x4, librarytypes::kEventVisibility},           // visibility event
    {0x4, librarytypes::kEventPhysics},              // physics event
    {0x4, librarytypes::kEventBreak},                // break event
    {0x4, librarytypes::kEventHitpoint},             // hit-point event
    {0x4, librarytypes::kEventVariation},            // variation event
    {0x4, librarytypes::kEventObjectTransform},      // object-transform event
    {0x4, librarytypes::kEventAfterburner},          // afterburner event
    {0x4, librarytypes::kEventBikeControl},          // bike-control event
    {0x4, librarytypes::kEventFire},                 // fire event
    {0x4, librarytypes::kEventDetachBikePart},       // detach-bike-part event
    {0x4, librarytypes::kEventCamera},               // camera event
    {0x4, librarytypes::kEventEnd},                  // end event
    {0x4, librarytypes::kEventGame},                 // game event
    {0x4, librarytypes::kEventDeveloper},            // developer event
    {0x4, librarytypes::kEventSetValue},             // set-value event
    {0x4, librarytypes::kEventSetPermanentVariable}, // permanent-variable event
    {0x4, librarytypes::kEventPlayerState},          // player-state event
    {0, librarytypes::kLoopingSound},
    {0, librarytypes::kOneShotSound},
    {0, librarytypes::kVibration},
    {0, librarytypes::kAreaCondition},
    {0, librarytypes::kForceObject},
    {0, librarytypes::kAreaForce},
    {ParticleEffectManager::kEffectDefinition, 0x6EF0B1E1u}, // an effect object
    {0, librarytypes::kPhysicsConnection},
    {0x4, librarytypes::kEventEffect}, // effect event
    {0x4, librarytypes::kEventLight},  // light event
    {0x4, librarytypes::kEventColor},  // colour event
    {0x4, librarytypes::kEventState},  // state event
    {0x4, librarytypes::kEventSound},  // sound event
    {0, librarytypes::kAreaClear},
    {0x100, 0x5A3F0001u}, // a terrain stamp of the collection below
    {0x100, 0x5A3F0001u}, // a second one, for the height rule of version 2
};

// The stamp collection the fixture's track reads: the stamps above in a height category.
const char kStampCollection[] =
    "<stamps><decals/><heights><category id=\"3\" name=\"HILLS\"><decal id=\"1514078209\"/></category></heights>"
    "</stamps>";

// The families, by the first input byte; the letters of their chunk id.
const char* const kFamilies[] = {"TRI", "SOU", "VIB", "CON", "GRP", "FOR", "AFO", "PAR", "PHY", "SEE", "ARE", "TER"};
// The version character each family's writer writes.
const char kWriterVersions[] = {'g', '3', '0', 'C', '0', '4', '7', '2', 'D', '7', '2', '4'};

// The version character of a chunk id for 0..61.
char versionCharacter(int version)
{
    return version < 10 ? static_cast<char>('0' + version)
           : version < 36 ? static_cast<char>('A' + version - 10)
                          : static_cast<char>('a' + version - 36);
}

class Loader : public TrackLoader {
public:
    using TrackLoader::TrackLoader;
    void loaded(kz::BaseObject* object) { rememberLoadedObject(object); }
};

struct Fixture {
    kz::ServiceRegistry services;
    Track track;
    GameBase* game = new GameBase();
    std::vector<std::unique_ptr<TrackObjectData::Entry>> entries;
    std::vector<kz::BaseObject*> objects;

    Fixture()
    {
        // Data-source bindings store the properties' file numbers.
        GameUtils::initObjectKeys();
        GameBase::setInstance(game);
        game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        game->m_pTrack = &track;
        // The buildings' records name the tests' tower definition.
        track.getBuildingSeedManager()->addDefinitions(buildingtest::treeOf(buildingtest::towerCollection()).get());
        game->m_pTriggerSystemManager = new TriggerSystemManager(track);
        kz::MemoryStream stamps(reinterpret_cast<uint8_t*>(const_cast<char*>(kStampCollection)),
                                int(sizeof kStampCollection - 1), kz::BaseStream::FLAG_NOT_OWNER);
        kz::DBLoader loader;
        track.getTerrainModificationManager()->setCollection(
            StampCollection(std::unique_ptr<kz::DBNode>(loader.load(&stamps))));
        for (const Kind& kind : kKinds) {
            entries.push_back(std::make_unique<TrackObjectData::Entry>());
            entries.back()->m_id = kind.id;
            entries.back()->gameGroupFlags = kind.flags;
            auto* object = new kz::graphics::engine::DummyObject();
            giveData(object, entries.back().get());
            // Sound objects play through their sound object; a zone's sphere is its first child.
            const bool sound = kind.id == librarytypes::kLoopingSound || kind.id == librarytypes::kOneShotSound;
            if (sound || kind.id == librarytypes::kAreaCondition) {
                kz::BaseObject* child = sound ? static_cast<kz::BaseObject*>(new kz::graphics::engine::SoundObject())
                                              : new kz::graphics::engine::DummyObject();
                object->addChild(child);
                child->release();
            }
            objects.push_back(object);
        }
    }

    // The object's track data, and a reference for the track: a building seed may take an
    // object as a user block and the track then removes it, which frees its data and drops that
    // reference while the fixture's own keeps the object.
    static void giveData(kz::BaseObject* object, TrackObjectData::Entry* entry)
    {
        auto* data = new TrackObjectData();
        data->entry = entry;
        object->setGameData(data);
        object->addRef();
    }

    // Objects the track removed during the last input get their data and reference back.
    void restoreRemoved()
    {
        for (size_t i = 0; i < objects.size(); ++i)
            if (TrackObjectData::of(objects[i]) == nullptr)
                giveData(objects[i], entries[i].get());
    }

    // Fresh nodes for the objects, as a load creates them, and a loader that made them.
    void freshNodes(Loader& loader)
    {
        // Object groups and buildings come only from the chunk under test; the buildings of the
        // previous input may give their user blocks back to the track first.
        track.getObjectGroupTable()->clear();
        track.getBuildingSeedManager()->reset(true);
        restoreRemoved();
        TriggerSystemManager& triggers = *game->m_pTriggerSystemManager;
        triggers.clear();
        for (kz::BaseObject* object : objects) {
            triggers.addObject(object, nullptr);
            // Each object of the managers' kinds gets a new record in its old place.
            track.getSoundObjectManager()->addObject(object, nullptr);
            track.getVibrationObjectManager()->addObject(object, nullptr);
            track.getAreaConditionManager()->addObject(object, nullptr);
            track.getForceObjectManager()->addObject(object, nullptr);
            track.getAreaForceManager()->addObject(object, nullptr);
            track.getParticleEffectManager()->addObject(object, nullptr);
            track.getPhysicsConnectionManager()->onObjectAdded(object, nullptr);
            track.getAreaClearManager()->addObject(object, nullptr, true);
            track.getTerrainModificationManager()->addObject(object, nullptr);
            loader.loaded(object);
        }
    }

    // The chunk framed as the track file frames it, then the end chunk.
    static Bytes framed(const std::string& id, const Bytes& body)
    {
        Bytes out(id.begin(), id.end());
        const auto size = static_cast<uint32_t>(body.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(size >> shift));
        out.insert(out.end(), body.begin(), body.end());
        const char end[] = {'E', 'N', 'D', '0', 0, 0, 0, 0};
        out.insert(out.end(), end, end + 8);
        return out;
    }

    int load(const std::string& id, const Bytes& body, bool dryRun)
    {
        Loader loader(track);
        freshNodes(loader);
        Bytes chunk = framed(id, body);
        kz::ByteReader in(chunk.data(), static_cast<int>(chunk.size()), kz::ByteOrder::Swapped);
        return loader.loadChunks(in, dryRun, nullptr);
    }

    // The body of the family's chunk in a save of every object; empty when it writes none.
    Bytes save(const char* letters)
    {
        Loader loader(track);
        TrackLoader::ObjectIndexMap indices;
        for (kz::BaseObject* object : objects)
            indices.add(object);
        kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
        stream.setByteSwap(true);
        {
            kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
            loader.writeManagerChunks(out, indices, false);
            out.sync();
        }
        const Bytes all(stream.getData(), stream.getData() + stream.getSize());
        for (size_t at = 0; at + 8 <= all.size();) {
            const size_t size = (size_t{all[at + 4]} << 24) | (size_t{all[at + 5]} << 16) |
                                (size_t{all[at + 6]} << 8) | all[at + 7];
            if (std::string(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at) + 3) == letters)
                return Bytes(all.begin() + static_cast<long>(at + 8), all.begin() + static_cast<long>(at + 8 + size));
            at += 8 + size;
        }
        return {};
    }
};

// ---- Seeds ----

// The first version of every layout band of the records of kKinds: the sender record (3, 7), the
// checkpoint (6), the controller button (20, 39), the interval (28, 31, 36), the area (2, 4, 5,
// 15, 19, 22, 23, 38), the hit trigger (15, 19, 38), the generic filter (9, 10, 12) and the
// delay (35, 36), the events (1, 13, 14, 16, 18, 21, 25, 26, 27, 30, 33, 37, 40), the curve (12,
// 17, 24, 29, 32), the one-operand operation (34) and the object info (40); the current version
// last.
constexpr int kSeedVersions[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 42};

// Unlinked outputs; versions up to 2 store plain table indices, which cannot say "none".
void senderRecord(kz::ByteWriter& out, int version, uint16_t outputs)
{
    if (version >= 7)
        out.u8(1);
    if (version <= 2) {
        out.u16(0);
        return;
    }
    out.u16(outputs);
    for (uint16_t i = 0; i < outputs; ++i)
        out.i16(TrackLoader::kRefNone);
}

// One instance and one type object: table indices before version 15, references from it on;
// both are two bytes naming the loaded objects by position.
void filterLists(kz::ByteWriter& out, int16_t instance, int16_t type)
{
    out.u16(1).i16(instance).u16(1).i16(type);
}

void areaRecord(kz::ByteWriter& out, int version)
{
    senderRecord(out, version, 4);
    if (version < 2)
        return;
    if (version != 22)
        out.u8(static_cast<uint8_t>(version % 4));
    out.f32(2.5f);
    if (version < 4)
        return;
    if (version >= 5)
        out.boolean(false).u32(7);
    if (version >= 38)
        out.boolean(false);
    // An exclude list of the bike class: versions 15 to 18 add the rider to it.
    out.u8(1).u8(0x01);
    filterLists(out, 0, 6);
}

void hitRecord(kz::ByteWriter& out, int version)
{
    senderRecord(out, version, 4);
    out.boolean(false).u32(5);
    if (version >= 38)
        out.boolean(true);
    out.u8(0).u32(0x01);
    filterLists(out, 5, 0);
    out.u8(1).u32(0x10);
    filterLists(out, 1, 2);
}

// The bike, race and player events, in kKinds order: bike control (up to 39, 40), fire (12, 13,
// 14 to 20, 21 to 24, 25 to 29, 30), set value (the amount's bands) and player state (25, 26, 27).
template <typename Amount>
void playerEventRecords(kz::ByteWriter& out, int version, const Amount& amount)
{
    senderRecord(out, version, 1);
    out.u8(2).f32(900.0f).f32(40.0f).i32(300);
    senderRecord(out, version, 1);
    out.u8(1);
    if (version >= 40)
        out.f32(-128.0f);
    else
        out.i8(-2);
    senderRecord(out, version, 1);
    if (version >= 25)
        out.boolean(true).boolean(false);
    if (version == 13)
        out.u32(3);
    else if (version > 13)
        out.u8(3);
    if (version >= 21)
        out.f32(7.5f);
    for (int withTargets = 0; withTargets < 2; ++withTargets) {
        senderRecord(out, version, 1);
        out.u16(1).i16(0);
    }
    senderRecord(out, version, 1);
    senderRecord(out, version, 1);
    out.u8(0).u8(2).boolean(false).u16(1).i16(0);
    senderRecord(out, version, 1);
    out.u32(5).u8(1);
    senderRecord(out, version, 1);
    out.u8(2);
    amount();
    out.u16(1).i16(0);
    senderRecord(out, version, 1);
    out.u32(1).u32(3).u32(1).u32(1);
    senderRecord(out, version, 1);
    out.u8(version <= 25 ? 2 : 3);
    if (version >= 27)
        out.i32(50).boolean(true);
}

// The effect, light, colour, state and sound records, in kKinds order: the light's colour (16),
// the sound's type (18), resetOnRespawn (37) and the state's indexed targets (0).
template <typename Targets>
void switchEventRecords(kz::ByteWriter& out, int version, const Targets& targets)
{
    const auto onRespawn = [&out, version] {
        if (version >= 37)
            out.boolean(false);
    };
    senderRecord(out, version, 1);
    out.u8(2);
    onRespawn();
    targets(false);
    senderRecord(out, version, 1);
    targets(false);
    out.u8(1);
    if (version >= 16)
        out.boolean(true);
    onRespawn();
    if (version >= 16)
        out.u8(255).u8(128).u8(0);
    senderRecord(out, version, 1);
    out.u8(255).u8(127).u8(63);
    onRespawn();
    targets(false);
    senderRecord(out, version, 1);
    out.u8(2);
    onRespawn();
    targets(true);
    senderRecord(out, version, 1);
    targets(false);
    if (version >= 18)
        out.u8(2);
    onRespawn();
}

// The event records, in kKinds order: visibility and physics (0 with both target forms, 1, 21,
// 22, 23, 37), break (0, 1), hit points (0, 1 to 8, 9 with the short form, 10, 12), variation
// (37) and transform (33, 35, 42), then the player events and the switch events. Their targets
// name object 0.
void eventRecords(kz::ByteWriter& out, int version)
{
    const auto targets = [&out, version](bool indexed) {
        if (indexed && version == 0)
            out.u16(2).boolean(true).i16(0).boolean(false).u32(77);
        else
            out.u16(1).i16(0);
    };
    for (const uint8_t type : {uint8_t{3}, uint8_t{2}}) {
        senderRecord(out, version, 1);
        out.u8(type);
        if (version >= 37)
            out.boolean(false);
        targets(true);
    }
    senderRecord(out, version, 1);
    if (version >= 1)
        targets(false);
    // The amount of the hit-point and set-value records.
    const auto amount = [&out, version] {
        if (version == 9)
            out.u8(1).u16(9);
        else if (version < 9)
            out.u8(0).i32(9);
        else if (version <= 11)
            out.i32(-9);
        else
            out.f32(9.5f);
    };
    senderRecord(out, version, 1);
    if (version >= 1) {
        out.u8(2);
        amount();
        targets(false);
    }
    senderRecord(out, version, 1);
    out.u32(4);
    if (version >= 37)
        out.boolean(false);
    targets(false);
    senderRecord(out, version, 1);
    targets(false);
    out.boolean(true).boolean(false).boolean(true).boolean(false);
    if (version >= 42)
        out.boolean(true);
    out.f32(1.0f).f32(2.0f).f32(3.0f).f32(0.5f).f32(0.0f).f32(-0.5f);
    if (version >= 33)
        out.boolean(true);
    if (version >= 35)
        out.boolean(false);
    playerEventRecords(out, version, amount);
    switchEventRecords(out, version, targets);
}

// The filter records, in kKinds order: the generic filter's value bands (9 with both flag forms,
// 10, 12) and the delay's (35, 36). They follow every trigger's and every event's record.
void filterRecords(kz::ByteWriter& out, int version)
{
    senderRecord(out, version, 2);
    out.u8(3);
    if (version <= 9)
        out.u8(1).i16(-7).u8(0).i32(70000);
    else if (version <= 11)
        out.i32(-7).i32(70000);
    else
        out.f32(-7.5f).f32(0.25f);
    senderRecord(out, version, 2);
    out.u8(6);
    senderRecord(out, version, 2);
    out.i32(1).i32(3).i32(-1);
    senderRecord(out, version, 2);
    out.u8(2);
    senderRecord(out, version, 2);
    out.u32(25);
    if (version >= 36)
        out.boolean(false);
    senderRecord(out, version, 8);
}

// The curve, operation, one-operand, n-ary, object-info and distance records, in kKinds order: the
// curve's bands (up to 11, 12, 17, 24, 29, 32), the operations' (8, 9, 10, 12; 34 for the
// one-operand codes), the object info's (40) and the distance's (0, 1, 9, 15). The n-ary operation
// takes the variable (object 13) and the random source (14) as operands; the object info reads
// object 0; the distance measures from object 0 to object 5 (a bike part before version 15).
template <typename Bindings>
void measureRecords(kz::ByteWriter& out, int version, const Bindings& bindings)
{
    bindings();
    out.u8(version >= 24 ? 40 : 9).boolean(true);
    if (version < 12)
        out.i32(-5).i32(20);
    else
        out.f32(-5.5f).f32(20.5f);
    out.i32(90).i32(10).boolean(true);
    if (version >= 17)
        out.boolean(true);
    if (version >= 29)
        out.boolean(true);
    if (version >= 32)
        out.boolean(false);
    const auto operand = [&out, version](bool shortForm) {
        if (version <= 9 && shortForm)
            out.u8(1).u16(5);
        else if (version <= 9)
            out.u8(0).i32(5);
        else if (version <= 11)
            out.i32(-6);
        else
            out.f32(1.5f);
    };
    for (const int operands : {2, 1}) {
        if (version >= 9)
            bindings();
        out.u8(7);
        operand(true);
        if (operands == 2)
            operand(false);
    }
    bindings();
    out.u8(6).u16(2).i16(13).i16(14);
    bindings();
    out.u8(20).i16(0);
    if (version >= 9)
        bindings();
    out.u8(2);
    if (version == 0)
        out.u8(1).u16(0).u8(0).u32(77);
    else if (version < 15)
        out.i16(0).i16(-2).u32(0x12345678u);
    else
        out.i16(0).i16(5);
}

// The data-source records, in kKinds order, each feeding two properties of the interval trigger
// (object 0) and, through an unknown code, none: the variable's bands (up to 7, 8, 9, 10, 12,
// 29), the random one's (11, 12) and the game variable's (20, 30).
void dataSourceRecords(kz::ByteWriter& out, int version)
{
    const auto bindings = [&out] { out.u16(1).i16(0).u16(3).u16(21).u16(600).u16(314); };
    if (version >= 9)
        bindings();
    if (version >= 8)
        out.boolean(false);
    if (version <= 9)
        out.u8(1).u16(5);
    else if (version <= 11)
        out.i32(-4);
    else
        out.f32(2.5f);
    if (version >= 29)
        out.boolean(true).f32(0.5f).u8(1).f32(2.0f).f32(50.0f);
    bindings();
    out.u32(17);
    if (version == 11)
        out.i32(6).i32(1);
    else
        out.f32(6.0f).f32(1.0f);
    if (version >= 12)
        out.u32(30);
    bindings();
    out.u8(2);
    if (version >= 20)
        out.u8(3);
    if (version >= 30)
        out.boolean(true);
    measureRecords(out, version, bindings);
}

// The records of every object of kKinds, in their order, at the version.
Bytes seedBody(int version)
{
    uint8_t buffer[4096];
    kz::ByteWriter out(buffer, sizeof buffer, kz::ByteOrder::Swapped);
    senderRecord(out, version, 1);
    out.u32(0).u32(60);
    if (version >= 28)
        out.boolean(true).i32(3);
    if (version >= 31)
        out.boolean(true);
    if (version >= 36)
        out.boolean(false);
    if (version >= 6) {
        senderRecord(out, version, 1);
        out.u8(1);
    }
    senderRecord(out, version, 1);
    out.u8(2);
    for (int button = 0; button < 2; ++button) {
        senderRecord(out, version, 3);
        if (version >= 20)
            out.u8(0);
        out.u8(1);
        if (version >= 39)
            out.boolean(false);
    }
    areaRecord(out, version);
    hitRecord(out, version);
    eventRecords(out, version);
    filterRecords(out, version);
    dataSourceRecords(out, version);
    return Bytes(buffer, buffer + out.position());
}

// One input: the family byte, the version byte, the chunk body.
void writeSeed(const std::string& path, size_t family, int version, const Bytes& body)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    const uint8_t head[2] = {static_cast<uint8_t>(family), static_cast<uint8_t>(version)};
    std::fwrite(head, 1, sizeof head, file);
    std::fwrite(body.data(), 1, body.size(), file);
    std::fclose(file);
}

void writeSeeds(const char* folder)
{
    for (const int version : kSeedVersions)
        writeSeed(std::string(folder) + "/trigger_system_v" + std::to_string(version), 0, version, seedBody(version));
}

Bytes readFile(const char* path)
{
    Bytes bytes;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return bytes;
    uint8_t block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

// The chunk stream of a version 3 or 4 track file: after the big-endian header, the LZMA body (5
// property bytes, the stream's size as 4 bytes little-endian, the packed data). Empty when it
// does not decode.
Bytes trackChunkStream(const Bytes& file)
{
    kz::ByteReader header(file.data(), static_cast<int>(file.size()), kz::ByteOrder::Big);
    header.u32();
    const uint8_t version = header.u8();
    header.skip(version == 4 ? header.i32() : 28);
    const int at = header.position();
    if (!header.ok() || file.size() < static_cast<size_t>(at) + 9)
        return {};
    const uint8_t* body = file.data() + at;
    kz::ByteReader sizeField(body + 5, 4);
    Bytes stream(sizeField.u32());
    kz::compression::MemoryLZMAReader reader(body, file.size() - static_cast<size_t>(at));
    kz::compression::MemoryLZMAWriter writer(stream.data(), stream.size());
    return kz::file::decodeLZMA(reader, writer) == kz::compression::kLZMAOk ? stream : Bytes();
}

// The version number of a chunk id's last character (0-9, A-Z, a-z).
int versionNumber(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : c - 'a' + 36;
}

void writeTrackSeeds(const char* folder, const char* trackPath)
{
    const Bytes stream = trackChunkStream(readFile(trackPath));
    kz::ByteReader in(stream.data(), static_cast<int>(stream.size()), kz::ByteOrder::Big);
    while (in.inWindow(8)) {
        char id[5] = {};
        in.bytes(id, 4);
        const int32_t size = in.i32();
        if (size < 0 || !in.inWindow(size))
            return;
        const uint8_t* start = stream.data() + in.position();
        const Bytes body(start, start + size);
        in.skip(size);
        for (size_t family = 0; family < sizeof(kFamilies) / sizeof(kFamilies[0]); ++family)
            if (std::string(id, 3) == kFamilies[family])
                writeSeed(std::string(folder) + "/track_" + id, family, versionNumber(id[3]), body);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS")) {
        writeSeeds(folder);
        if (const char* track = std::getenv("ZV_FUZZ_SEED_TRACK"))
            writeTrackSeeds(folder, track);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture();
    if (size < 2)
        return 0;
    // Area shapes and sizes read off the main thread wait in the queue: a fresh queue per input
    // keeps them from piling up.
    delete fixture->game->m_pDelayedOperationQueue;
    fixture->game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    const size_t family = data[0];
    if (family >= sizeof(kFamilies) / sizeof(kFamilies[0]))
        return 0;
    const int version = data[1] % 62;
    const std::string id = std::string(kFamilies[family]) + versionCharacter(version);
    const Bytes body(data + 2, data + size);

    for (const bool dryRun : {true, false}) {
        const int result = fixture->load(id, body, dryRun);
        if (result != 0 && result != TrackLoader::kFormatError)
            __builtin_trap();
        if (dryRun || result != 0)
            continue;
        const Bytes written = fixture->save(kFamilies[family]);
        const std::string newest = std::string(kFamilies[family]) + kWriterVersions[family];
        if (fixture->load(newest, written, false) != 0)
            __builtin_trap();
        if (fixture->save(kFamilies[family]) != written)
            __builtin_trap();
    }
    return 0;
}
