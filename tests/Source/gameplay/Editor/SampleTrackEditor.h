#pragma once

// The packed sample track loaded headless under a started game with an editor, with the saves and
// the edits the editor tests compare.

#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/TrackChunkList.h"
#include "tests/support/TrackFileScript.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

// The sample track loaded headless under a started game with an editor.
class SampleTrackEditor : public testing::Test {
protected:
    static constexpr uint32_t kTypeSampleCrate = 1012;
    // Magic, version, the header's size and the 28 bytes of the saving header come before the body.
    static constexpr size_t kSavedHeaderSize = 4 + 1 + 4 + 28;

    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        m_track->setTrackLoader(m_loader.get());
        m_track->setRandomSource([] { return 7; });
        ASSERT_TRUE(m_track->initWorld(nullptr));
        m_game = std::make_unique<zvtest::StartedGame>(*m_track);
        m_editor = std::make_unique<Editor>();
        m_game->game->m_pEditor = m_editor.get();
        zvtest::LogCapture quiet;
        ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
    }
    void TearDown() override
    {
        m_game->game->m_pEditor = nullptr;
        m_editor.reset();
        m_game.reset();
        m_loader.reset();
        m_track.reset();
        m_data.close();
    }

    // The running track's chunk stream as a save writes it.
    zvtest::TrackBytes savedChunks()
    {
        kz::MemoryStream stream(4096, true, kz::BaseStream::FLAG_BINARY);
        EXPECT_EQ(m_loader->saveTrack(stream, false), TrackLoader::kOk);
        int size = 0;
        const unsigned char* bytes = stream.getReadWindow(size);
        return zvtest::decodeTrackBody(zvtest::TrackBytes(bytes, bytes + size), kSavedHeaderSize);
    }
    // Every crate of the track, in the track's order.
    std::vector<kz::BaseObject*> crates() const
    {
        std::vector<kz::BaseObject*> out;
        for (kz::BaseObject* object : m_track->getObjects()) {
            const TrackObjectData* data = TrackObjectData::of(object);
            if (data != nullptr && data->entry != nullptr && data->entry->m_id == kTypeSampleCrate)
                out.push_back(object);
        }
        return out;
    }
    // An edit: the first crate moved up by a metre, so that each edit gives a track of its own.
    void moveCrate()
    {
        const std::vector<kz::BaseObject*> all = crates();
        ASSERT_FALSE(all.empty());
        kz::BaseObject* crate = all.front();
        kz::Vector3<float> at = crate->getPosition();
        at.y += 1.0f;
        m_track->applyObjectTransform(crate, at, crate->getRotation(), crate->getScale());
    }
    void expectChunks(const zvtest::TrackBytes& want, const std::string& where)
    {
        const zvtest::TrackBytes now = savedChunks();
        ASSERT_FALSE(now.empty()) << where;
        if (now == want)
            return;
        bool whole = false;
        ADD_FAILURE() << where << ": the track's chunks "
                      << testing::PrintToString(zvtest::trackChunkIds(zvtest::listTrackChunks(now, whole)))
                      << " differ from the state's "
                      << testing::PrintToString(zvtest::trackChunkIds(zvtest::listTrackChunks(want, whole)));
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::FakeClock m_clock{1000000};
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
    std::unique_ptr<zvtest::StartedGame> m_game;
    std::unique_ptr<Editor> m_editor;
};

} // namespace zvtest
