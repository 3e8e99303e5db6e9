#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/support/TrackChunkList.h"

#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_loader_bike_chunks_test {

using zvtest::LogCapture;
using Bytes = std::vector<unsigned char>;
using Vec3 = kz::Vector3<float>;

// The chunks of a track file that concern the local bikes, written and read by the loader.
class TrackLoaderBikeChunks : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        m_loader = std::make_unique<TrackLoader>(*m_track);
    }
    void TearDown() override
    {
        m_loader.reset();
        BikeTrackFixture::TearDown();
    }
    template <typename Write>
    static Bytes written(Write&& write)
    {
        return zvtest::writtenTrackBytes(std::forward<Write>(write));
    }
    // Reads the chunks followed by an end chunk, as the loader reads a track.
    int read(const Bytes& chunks)
    {
        Bytes stream = chunks;
        const unsigned char end[8] = {'E', 'N', 'D', '0', 0, 0, 0, 0};
        stream.insert(stream.end(), end, end + 8);
        kz::ByteReader in(stream.data(), static_cast<int>(stream.size()), kz::ByteOrder::Swapped);
        return m_loader->loadChunks(in, false, nullptr);
    }
    static void expectStandsAt(Bike& bike, const Checkpoint& checkpoint, const char* what)
    {
        const Vec3 standing = checkpoint.getLinePosition(0, true);
        EXPECT_NEAR(bike.getModel()->getPosition().x, standing.x, 1e-3f) << what;
        EXPECT_NEAR(bike.getModel()->getPosition().z, standing.z, 1e-3f) << what;
    }

    std::unique_ptr<TrackLoader> m_loader;
};

// The bike-settings chunk read through the loader sets every local bike; a save writes the first
// local bike's settings.
TEST_F(TrackLoaderBikeChunks, BikeSettingsReachBothLocalBikesAndTheSaveTakesTheFirst)
{
    LogCapture quiet;
    Bike& first = localBike(0, 0);
    Bike& second = localBike(1, 1);
    BikeSettingsRecord record;
    record.store(BikeSettingsRecord::Power, 2.0f);
    record.store(BikeSettingsRecord::RiderToughness, 0.5f);
    record.store(BikeSettingsRecord::BikeInvulnerability, 1.0f);
    const Bytes chunk = written([&](kz::ByteWriter& out) { TrackLoader::writeBikeSettingsChunk(out, record); });
    ASSERT_EQ(read(chunk), TrackLoader::kOk);
    for (Bike* bike : {&first, &second}) {
        EXPECT_FLOAT_EQ(bike->m_powerFactor, 2.0f);
        EXPECT_FLOAT_EQ(bike->getRiderToughness(), 0.5f);
        EXPECT_TRUE(bike->getBikeInvulnerability());
    }

    first.setPower(3.0f);
    second.setPower(5.0f);
    const Bytes saved = written([&](kz::ByteWriter& out) { m_loader->saveBikeSettings(out); });
    first.setPower(1.0f);
    second.setPower(1.0f);
    ASSERT_EQ(read(saved), TrackLoader::kOk);
    EXPECT_FLOAT_EQ(first.m_powerFactor, 3.0f);
    EXPECT_FLOAT_EQ(second.m_powerFactor, 3.0f) << "the first bike's value, read into both";
}

// The start view is taken with the first local bike at the first checkpoint; each checkpoint's
// view with the bike at that checkpoint, the last view being that of the checkpoint before the
// finish.
TEST_F(TrackLoaderBikeChunks, StartAndCheckpointViewsStandTheFirstBikeAtTheirCheckpoints)
{
    Checkpoint* start = addCheckpoint(-10.0f, 10.0f, 0.0f, 10.0f);
    Checkpoint* middle = addCheckpoint(0.5f, 60.0f, 0.0f, 10.0f);
    addCheckpoint(2.0f, 160.0f, 0.0f, 10.0f);
    LogCapture quiet;
    Bike& first = localBike(0, 0);
    Bike& second = localBike(1, 1);
    const Vec3 secondAt = second.getModel()->getPosition();

    written([&](kz::ByteWriter& out) { m_loader->writeStartObjects(out); });
    expectStandsAt(first, *start, "start view");

    TrackLoader::ObjectIndexMap indices;
    for (const Checkpoint* checkpoint : m_track->getCheckpoints())
        indices.add(checkpoint->m_object);
    const Bytes views = written([&](kz::ByteWriter& out) { m_loader->writeCheckpointCameras(out, indices); });
    expectStandsAt(first, *middle, "the last checkpoint view");
    EXPECT_EQ(second.getModel()->getPosition(), secondAt) << "only the first bike is placed";
    // Two entries: a reference (2 bytes) and two vectors each.
    EXPECT_EQ(views.size(), 8u + 2u * (2u + 24u));
}

} // namespace track_loader_bike_chunks_test
