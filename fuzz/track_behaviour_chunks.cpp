// Behaviour chunks of a track file on arbitrary bodies: the first byte picks the family, the
// second the version, the rest is the chunk's body. A headless track holds one object of every
// node kind, created and given to the owners as a load does; the family's reader runs in a dry
// and a real pass. Whatever it reads without an error is written, read back at the writer's
// version and written again: the two writes must be the same bytes. With ZV_FUZZ_SEEDS=<folder> it
// first writes there one trigger-system chunk per version band of its records.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/Editor/TriggerSystem/tTriggerSystemManager.h"
#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackLoader.h"
#include "Source/gameplay/tTrackObjectData.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzDummyObject.h"
#include "kz/system/kzServiceRegistry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One definition per node kind: (flags, definition ID). Later families add theirs.
struct Kind {
    uint32_t flags;
    uint32_t id;
};
constexpr Kind kKinds[] = {
    {0x2, 0xF8B9FAA1u},    // interval trigger
    {0x400, 0x0C4EC4E0u},  // checkpoint trigger
    {0x2, 0x51F2F81Eu},    // player-state trigger
    {0x4000, 0xD1C43E22u}, // controller-button trigger (a digital button)
    {0x4000, 0x3F4082F8u}, // controller-button trigger (a stick direction)
    {0x2, 0xF3C70D22u},    // area trigger
    {0x402, 0x0A2574F8u},  // hit trigger
};

// The families, by the first input byte; the letters of their chunk id.
const char* const kFamilies[] = {"TRI"};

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
        GameBase::setInstance(game);
        game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        game->m_pTrack = &track;
        game->m_pTriggerSystemManager = new TriggerSystemManager(track);
        for (const Kind& kind : kKinds) {
            entries.push_back(std::make_unique<TrackObjectData::Entry>());
            entries.back()->m_id = kind.id;
            entries.back()->gameGroupFlags = kind.flags;
            auto* object = new kz::graphics::engine::DummyObject();
            auto* data = new TrackObjectData();
            data->entry = entries.back().get();
            object->setGameData(data);
            objects.push_back(object);
        }
    }

    // Fresh nodes for the objects, as a load creates them, and a loader that made them.
    void freshNodes(Loader& loader)
    {
        TriggerSystemManager& triggers = *game->m_pTriggerSystemManager;
        triggers.clear();
        for (kz::BaseObject* object : objects) {
            triggers.addObject(object, nullptr);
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
// 15, 19, 22, 23, 38) and the hit trigger (15, 19, 38); the current version last.
constexpr int kSeedVersions[] = {0, 2, 3, 4, 5, 6, 7, 15, 19, 20, 22, 23, 28, 31, 36, 38, 39, 42};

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

// The records of every object of kKinds, in their order, at the version.
Bytes seedBody(int version)
{
    uint8_t buffer[512];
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
    return Bytes(buffer, buffer + out.position());
}

void writeSeeds(const char* folder)
{
    for (const int version : kSeedVersions) {
        const std::string path = std::string(folder) + "/trigger_system_v" + std::to_string(version);
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            continue;
        const uint8_t head[2] = {0, static_cast<uint8_t>(version)};
        const Bytes body = seedBody(version);
        std::fwrite(head, 1, sizeof head, file);
        std::fwrite(body.data(), 1, body.size(), file);
        std::fclose(file);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS"))
        writeSeeds(folder);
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
        const std::string newest = std::string(kFamilies[family]) + "g";
        if (fixture->load(newest, written, false) != 0)
            __builtin_trap();
        if (fixture->save(kFamilies[family]) != written)
            __builtin_trap();
    }
    return 0;
}
