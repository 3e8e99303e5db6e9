// The metadata chunk: game mode, the skill game's scoring, medal limits, difficulty, descriptions
// and the allowed bikes, first in every track file so that menus can read them alone.
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoaderBodies.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>

namespace track_loader_metadata {

constexpr int kSkillGame = TrackSettings::kGameModeSkillGame;
// Type 3 carries its own format and label.
constexpr int32_t kScoreTypeCustom = 3;
constexpr int kMaxAllowedBikes = 255;

void readScoreConfig(kz::ByteReader& in, ScoreValueConfig& config)
{
    const uint8_t type = in.u8();
    const uint8_t placement = in.u8();
    const int32_t visualization = in.i32();
    const uint8_t ascending = in.u8();
    const int32_t min = in.i32();
    const int32_t max = in.i32();
    config.setType(type);
    config.placement = placement;
    config.visualization = static_cast<uint32_t>(visualization);
    config.sortAscending = ascending != 0;
    config.min = min;
    config.max = max;
    if (type == kScoreTypeCustom) {
        config.format = in.u8();
        config.label = in.u8();
    }
}

void writeScoreConfig(kz::ByteWriter& out, const ScoreValueConfig& config)
{
    out.u8(static_cast<uint8_t>(config.type)).u8(static_cast<uint8_t>(config.placement));
    out.i32(static_cast<int32_t>(config.visualization)).boolean(config.sortAscending);
    out.i32(config.min).i32(config.max);
    if (config.type == kScoreTypeCustom)
        out.u8(static_cast<uint8_t>(config.format)).u8(static_cast<uint8_t>(config.label));
}

} // namespace track_loader_metadata
using namespace track_loader_metadata;

int TrackLoader::loadMetadataChunk(char version, kz::ByteReader& in, uint32_t size, bool dryRun)
{
    const int start = in.position();
    // The oldest layout applies what it reads in a dry run too.
    const bool oldest = version == '0';
    TrackSettings& settings = m_track.getSettings();

    const uint8_t gameMode = in.u8();
    if (!in.ok())
        return kFormatError;
    // The settings chunk's oldest layouts depend on the declared mode, in a dry run as well.
    setMetadataGameMode(gameMode);
    if (oldest || !dryRun)
        settings.setGameMode(gameMode);

    // The skill game's description and scoring are taken in every run.
    if (gameMode == kSkillGame) {
        char detailed[256];
        if (readShortText(in, detailed))
            settings.setDetailedDescription(kz::String(detailed));
        ScoreValueConfig configs[ScoreValueConfig::kCount];
        for (int i = 0; i < ScoreValueConfig::kCount; ++i) {
            configs[i] = getScoreConfig(i);
            readScoreConfig(in, configs[i]);
        }
        // A chunk cut short leaves the configurations as they were.
        if (in.ok())
            for (int i = 0; i < ScoreValueConfig::kCount; ++i)
                getScoreConfig(i) = configs[i];
    }

    int32_t limits[TrackSettings::kMedalCount][2];
    for (auto& limit : limits) {
        limit[0] = in.i32();
        limit[1] = in.i32();
    }
    if (!dryRun && in.ok()) {
        // Later layouts have no bronze limit, and the fifth entry follows platinum.
        if (!oldest) {
            limits[TrackSettings::MedalBronze][0] = 0;
            limits[TrackSettings::MedalBronze][1] = 0;
            limits[TrackSettings::MedalFifth][0] = limits[TrackSettings::MedalPlatinum][0];
            limits[TrackSettings::MedalFifth][1] = limits[TrackSettings::MedalPlatinum][1];
        }
        settings.setStoredMedalLimits(limits);
    }
    const uint8_t changed = in.u8();
    if (in.ok())
        settings.setMedalLimitsChanged(changed != 0 ? 1 : 0);

    const uint8_t difficulty = in.u8();
    if (!dryRun && in.ok())
        settings.setDifficulty(difficulty);

    char description[256];
    const bool described = readShortText(in, description);
    if (described && (!dryRun || description[0] == '\0'))
        settings.setDescription(kz::String(description));

    const int bikeCount = in.u8();
    kz::DynamicArray<int32_t> bikes;
    for (int i = 0; i < bikeCount && in.ok(); ++i)
        bikes.pushBack(in.i32());
    if (!dryRun && in.ok())
        settings.setAllowedBikes(bikes);

    if (version == '2')
        in.u8();

    const int read = in.position() - start;
    if (in.ok() && track_loader_bodies::endsAtSize(in, start, static_cast<int32_t>(size)))
        return kOk;
    KZ_LOG_WARNING("Metadata chunk MET%c: %d bytes read of %u \n", version, read, size);
    return kFormatError;
}

void TrackLoader::writeMetadataChunk(kz::ByteWriter& out) const
{
    const TrackSettings& settings = m_track.getSettings();
    track_loader_bodies::writeChunk(out, "MET2", true, [&](kz::ByteWriter& writer) {
        const int32_t gameMode = settings.getGameMode();
        writer.u8(static_cast<uint8_t>(gameMode));
        if (gameMode == kSkillGame) {
            writeShortText(writer, settings.getDetailedDescription().getData());
            for (int i = 0; i < ScoreValueConfig::kCount; ++i)
                writeScoreConfig(writer, getScoreConfig(i));
        }
        for (int32_t medal = 0; medal < TrackSettings::kMedalCount; ++medal)
            writer.i32(settings.getMedalLimit(medal, 0)).i32(settings.getMedalLimit(medal, 1));
        writer.u8(settings.getMedalLimitsChanged()).u8(static_cast<uint8_t>(settings.getDifficulty()));
        writeShortText(writer, settings.getDescription().getData());
        // The count is one byte: bikes past the 255th are not stored.
        const kz::DynamicArray<int32_t> bikes = settings.getAllowedBikes();
        const int count = bikes.getCount() < kMaxAllowedBikes ? bikes.getCount() : kMaxAllowedBikes;
        writer.u8(static_cast<uint8_t>(count));
        for (int i = 0; i < count; ++i)
            writer.i32(bikes[i]);
        writer.u8(static_cast<uint8_t>(m_track.getBaseTrackNumber()));
    });
}
