/*
 * Scores skill games, where each track decides what its values are: a time, a fault count or a
 * number from the track's logic graph. One ScoreValueConfig per value holds that choice, with its
 * range, format, label and sort direction; selectTrack fills the first two from the catalogue and
 * resetScores puts the defaults back. Times and faults are read from the race when asked for, but
 * data-source values are only as fresh as the last updateDataSources call. Packing, decoding and
 * comparing all take their direction from the configs, so a packed score has to be decoded under
 * the same sort flags it was packed with.
 */
#include "Source/GameModeSupport/tGameModeSkillGame.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tHalfFloat.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace game_mode_skill_game {

using score_value::Direction;

// A float as a 32-bit integer, truncated; NaN gives 0 and values beyond 32 bits saturate.
int32_t truncateToInt(double value)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it; the
    // two bounds keep out-of-range values from the cast for the same reason.
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The upper bound first, so that a range whose bounds cross still gives one of them.
template <typename T>
T clampToRange(T value, T low, T high)
{
    // With low 10 and high 5, a value of 7 first becomes 5 and then 10, so the low bound wins.
    // std::clamp would be undefined for such a range, and nothing here ensures that a config's min
    // is below its max.
    return std::max(std::min(value, high), low);
}

int32_t clampToConfig(int32_t value, const ScoreValueConfig& config)
{
    return clampToRange(value, config.min, config.max);
}

// Three 16-bit fields: x in bits 32 to 47, y in bits 16 to 31 and z in bits 0 to 15. packPosition
// and unpackPosition must agree on these shifts.
constexpr int kXShift = 32;
constexpr int kYShift = 16;

} // namespace game_mode_skill_game
using namespace game_mode_skill_game;

// Positive means the score is worse than the reference, negative better, zero equal. For 5 against
// 3 the result is 2 when ascending (lower is better) and -2 when descending.
int32_t compareScoreAscending(bool ascending, int32_t score, int32_t reference)
{
    // Subtracting in 64 bits and clamping keeps the sign right for values far apart, where a
    // 32-bit difference could overflow.
    const int64_t difference = ascending ? int64_t{score} - reference : int64_t{reference} - score;
    const auto result = static_cast<int32_t>(std::clamp<int64_t>(difference, INT32_MIN, INT32_MAX));
    KZ_LOG_INFO("compare score: %d <-> %d => %d\n", score, reference, result);
    return result;
}

GameModeSkillGame::GameModeSkillGame() : IGameMode(SkillGame)
{
    // The visualizations must be loaded before the loop, because resetConfig picks the first
    // config's default from their list.
    m_visualizations.load();
    for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
        m_configs[i] = new ScoreValueConfig();
        // Set before resetConfig, which reads this flag to choose the defaults and leaves it
        // unchanged, so later resets still know the first value.
        m_configs[i]->firstValue = i == 0 ? 1 : 0;
        resetConfig(*m_configs[i]);
    }
}

GameModeSkillGame::~GameModeSkillGame()
{
    for (ScoreValueConfig*& config : m_configs) {
        delete config;
        config = nullptr;
    }
}

bool GameModeSkillGame::isConfigIndex(int32_t index) const
{
    return index >= 0 && index < ScoreValueConfig::kCount;
}

ScoreValueConfig& GameModeSkillGame::getScoreConfig(int32_t index)
{
    // The index is not checked here; the caller must pass one that isConfigIndex accepts.
    return *m_configs[index];
}

const ScoreValueConfig& GameModeSkillGame::getScoreConfig(int32_t index) const
{
    return *m_configs[index];
}

Direction GameModeSkillGame::direction(int32_t index) const
{
    return m_configs[index]->sortAscending ? Direction::LowerIsBetter : Direction::HigherIsBetter;
}

// ---- Scoring ----

int32_t GameModeSkillGame::getTimeValue(int32_t value0, int32_t value1) const
{
    (void)value1;
    // Value 0 is handed back whatever its configured type, so it is a time only when the track
    // scores time first.
    return value0;
}

int32_t GameModeSkillGame::getFaultValue(int32_t value0, int32_t value1) const
{
    (void)value0;
    (void)value1;
    return 0;
}

bool GameModeSkillGame::isValidScore(int32_t value0, int32_t value1) const
{
    (void)value0;
    (void)value1;
    return true;
}

ScoreValue GameModeSkillGame::packScore(int32_t value0, int32_t value1) const
{
    return packScoreValue(value0, direction(0), value1, direction(1));
}

int32_t GameModeSkillGame::decodeFirstValue(ScoreValue score) const
{
    return unpackFirstScoreValue(score, direction(0));
}

int32_t GameModeSkillGame::decodeSecondValue(ScoreValue score) const
{
    return unpackSecondScoreValue(score, direction(1));
}

uint32_t GameModeSkillGame::getScoreLowBits(ScoreValue score) const
{
    return static_cast<uint32_t>(score & score_value::kLowBitsMask);
}

int32_t GameModeSkillGame::getVisibleValueCount(bool excludeHidden) const
{
    const int32_t count = getScoreValueCount();
    // Below two values the hidden flag plays no part: a single value is counted even if it is
    // marked hidden.
    if (count < 2)
        return count;
    const uint8_t hidden = m_configs[1]->hidden;
    // An ordinary hidden flag drops the second value only for callers that ask for it with
    // excludeHidden; kAlwaysHidden drops it for every caller.
    if ((excludeHidden && hidden != 0) || hidden == ScoreValueConfig::kAlwaysHidden)
        return 1;
    return 2;
}

bool GameModeSkillGame::comparesSecondValue() const
{
    // Any non-zero hidden flag takes the second value out of comparisons, even where
    // getVisibleValueCount(false) still counts it.
    return m_configs[1]->type != ScoreValueConfig::TypeNone && m_configs[1]->hidden == 0;
}

bool GameModeSkillGame::hasScoreValue(int32_t index) const
{
    return isConfigIndex(index) && m_configs[index]->type != ScoreValueConfig::TypeNone;
}

int32_t GameModeSkillGame::getScoreValue(int32_t index) const
{
    if (!isConfigIndex(index))
        return 0;
    const ScoreValueConfig& config = *m_configs[index];
    // May be null between races; times and faults then score 0, while a data-source value needs no
    // track and is still returned.
    const Track* track = GameModeRace::track();
    switch (config.type) {
    case ScoreValueConfig::TypeTime:
        return track != nullptr ? clampToConfig(GameModeRace::finishedOrClockTime(*track), config) : 0;
    case ScoreValueConfig::TypeFaults:
        return track != nullptr ? clampToConfig(GameModeRace::firstLocalBikeFaults(*track), config) : 0;
    case ScoreValueConfig::TypeDataSource: {
        // Already limited to the config's range by updateDataSources, in the source's own unit.
        // The conversions below come after that limit, so min and max apply to ticks or undivided
        // distance and not to the converted result.
        const float value = m_dataSourceValues[index];
        if (config.format == ScoreValueConfig::FormatTime)
            return GameUtils::ticksToMilliseconds(truncateToInt(value));
        // A source value of 1.5 scores 1500, the millimetres that formatByFormat expects. The
        // product is formed in double and saturates in truncateToInt.
        if (config.format == ScoreValueConfig::FormatDistance)
            return truncateToInt(static_cast<double>(value) * 1000.0);
        return truncateToInt(value);
    }
    default:
        return 0;
    }
}

kz::String GameModeSkillGame::formatByFormat(int32_t format, int32_t value)
{
    switch (format) {
    case ScoreValueConfig::FormatNone: {
        kz::String text;
        text.format("%d", value);
        return text;
    }
    case ScoreValueConfig::FormatTime:
        return GameUtils::formatTimeValue(value, true);
    case ScoreValueConfig::FormatDistance:
        return GameUtils::formatDistanceMillimetres(value, false);
    default:
        return kz::String();
    }
}

kz::String GameModeSkillGame::formatScoreValue(int32_t index) const
{
    // The text follows the config's format alone; the type matters only for how getScoreValue
    // obtains the number.
    return isConfigIndex(index) ? formatByFormat(m_configs[index]->format, getScoreValue(index)) : kz::String();
}

kz::String GameModeSkillGame::formatValue(int32_t index, int32_t value) const
{
    return isConfigIndex(index) ? formatByFormat(m_configs[index]->format, value) : kz::String();
}

kz::String GameModeSkillGame::getLeaderboardLabel(int32_t index, bool excludeHidden) const
{
    if (!isConfigIndex(index))
        return kz::String();
    const ScoreValueConfig& config = *m_configs[index];
    // The same hiding rule as in getVisibleValueCount, but applied to either value, the first
    // included.
    if ((excludeHidden && config.hidden != 0) || config.hidden == ScoreValueConfig::kAlwaysHidden)
        return kz::String();
    const char* id = getLabelText(config.label);
    return id[0] != '\0' ? GameModeRace::localize(id) : kz::String();
}

int32_t GameModeSkillGame::getScoreValueCount() const
{
    // Only the two values that go into a packed score are counted; further configs do not add to
    // it.
    const int32_t count = (m_configs[0]->type != ScoreValueConfig::TypeNone ? 1 : 0) +
                          (m_configs[1]->type != ScoreValueConfig::TypeNone ? 1 : 0);
    KZ_LOG_INFO("getScoreValueCount %d\n", count);
    return count;
}

bool GameModeSkillGame::isLowerBetter(int32_t index) const
{
    return isConfigIndex(index) && m_configs[index]->sortAscending;
}

int32_t GameModeSkillGame::getStatId(int32_t kind) const
{
    switch (kind) {
    case 1:
        return 100;
    case 2:
        return 101;
    case 3:
        return 102;
    case 4:
        return 103;
    case 5:
        return 104;
    case 8:
        return 159;
    default:
        return kNoStatId;
    }
}

int32_t GameModeSkillGame::compareToMedalTimeStatic(bool ascending0, bool useSecond, bool ascending1, int32_t value0,
                                                    int32_t value1, const ScorePair& limits)
{
    KZ_LOG_INFO("Compare times %d %d <-> %d %d (%d %d %d)\n", value0, value1, limits.value0, limits.value1,
                ascending0 ? 1 : 0, useSecond ? 1 : 0, ascending1 ? 1 : 0);
    // Without a second value the signed distance itself is returned, not just 1 or -1, so callers
    // should test only the sign.
    const int32_t first = compareScoreAscending(ascending0, value0, limits.value0);
    if (!useSecond)
        return first;
    // With a second value both limits must be kept. Lower being better for both, a run of 10 and
    // 50 against limits of 20 and 40 gives 1, because 50 exceeds 40 although 10 is well inside 20.
    // A run equal to both limits gives -1 and so earns the medal in getMedal.
    if (first > 0)
        return 1;
    return compareScoreAscending(ascending1, value1, limits.value1) > 0 ? 1 : -1;
}

int32_t GameModeSkillGame::compareToRecord(int32_t value0, int32_t value1, const ScorePair& record) const
{
    // When the second value is not compared its direction is passed as false, and value1 has no
    // influence on the result.
    const bool second = comparesSecondValue();
    return compareToMedalTimeStatic(m_configs[0]->sortAscending, second, second && m_configs[1]->sortAscending, value0,
                                    value1, record);
}

int32_t GameModeSkillGame::compareScores(int32_t index, int32_t value, int32_t reference) const
{
    return isConfigIndex(index) ? compareScoreAscending(m_configs[index]->sortAscending, value, reference) : 0;
}

// ---- End position ----

uint64_t GameModeSkillGame::packPosition(const kz::Vector3<float>& position)
{
    // Each coordinate is reduced to a half float, so the position comes back rounded, more
    // coarsely the farther it lies from the origin.
    return (uint64_t{half_float::fromFloat(position.x)} << kXShift) |
           (uint64_t{half_float::fromFloat(position.y)} << kYShift) | uint64_t{half_float::fromFloat(position.z)};
}

kz::Vector3<float> GameModeSkillGame::unpackPosition(uint64_t packed)
{
    // The casts to 16 bits cut off the fields above the wanted one.
    return kz::Vector3<float>(half_float::toFloat(static_cast<uint16_t>(packed >> kXShift)),
                              half_float::toFloat(static_cast<uint16_t>(packed >> kYShift)),
                              half_float::toFloat(static_cast<uint16_t>(packed)));
}

uint64_t GameModeSkillGame::packEndPosition() const
{
    const Track* track = GameModeRace::track();
    return packPosition(track != nullptr ? GameModeRace::endPosition(*track) : kz::Vector3<float>());
}

kz::Vector3<float> GameModeSkillGame::unpackEndPosition(uint64_t packed) const
{
    return unpackPosition(packed);
}

// ---- Track selection and state ----

void GameModeSkillGame::selectTrack(uint16_t trackId)
{
    // Selecting the same track again keeps the configs as they are, including changes made to them
    // since.
    if (trackId == m_selectedTrackId)
        return;
    uint8_t metadata[kMetadataSize] = {};
    // When the lookup fails, both the configs and the remembered id stay as they were, so the next
    // call for this track looks it up again.
    if (findTrackMetadata(trackId, metadata))
        overrideMetadata(trackId, metadata);
}

void GameModeSkillGame::selectAndUpdate(uint16_t trackId, bool userTrack)
{
    // A user track's configs are not taken from the catalogue; whatever they hold at this point
    // stays in force for the update below.
    if (!userTrack)
        selectTrack(trackId);
    updateDataSources();
}

bool GameModeSkillGame::findTrackMetadata(uint16_t trackId, uint8_t* metadata) const
{
    // The skill game's index among the track descriptions' modes.
    constexpr int32_t kSkillGameMode = 3;
    GameBase* game = kz::Singleton<GameBase>::getInstance();
    const TrackInfo* info = game != nullptr && game->m_pTrackInfoManager != nullptr
                                ? game->m_pTrackInfoManager->getTrackInfo(trackId)
                                : nullptr;
    // An entry of another mode is refused, so its metadata is not read as score settings. The
    // buffer is written only on success; selectTrack provides kMetadataSize bytes.
    if (info == nullptr || info->mode != kSkillGameMode)
        return false;
    info->getSkillMetadata(metadata);
    return true;
}

void GameModeSkillGame::overrideMetadata(uint16_t trackId, const uint8_t* metadata)
{
    m_selectedTrackId = trackId;
    // Five bytes describe each value: bytes 0 to 4 the first, 5 to 9 the second. Range, placement,
    // visualization and data source are not part of them and keep their current settings.
    for (int32_t i = 0; i < 2; ++i) {
        ScoreValueConfig& config = *m_configs[i];
        const uint8_t* bytes = metadata + i * 5;
        config.type = bytes[0];
        config.format = bytes[1];
        config.label = bytes[2];
        config.sortAscending = bytes[3] != 0;
        config.hidden = bytes[4];
    }
    KZ_LOG_INFO("OverrideMetadata hidden %d %d\n", m_configs[0]->hidden, m_configs[1]->hidden);
    KZ_LOG_INFO("OverrideMetadata type %d %d\n", m_configs[0]->type, m_configs[1]->type);
}

void GameModeSkillGame::resetConfig(ScoreValueConfig& config) const
{
    // Read from the config because the defaults differ: the first value starts as a time, the
    // others start unused.
    const bool first = config.firstValue != 0;
    config.min = 0;
    config.max = kDefaultMax;
    config.placement = first ? kFirstValuePlacement : 0;
    config.type = first ? ScoreValueConfig::TypeTime : ScoreValueConfig::TypeNone;
    config.visualization = 0;
    if (first) {
        kz::DynamicArray<uint32_t> ids;
        kz::DynamicArray<kz::String> names;
        kz::DynamicArray<kz::String> files;
        m_visualizations.list(kFirstValuePlacement, ids, names, files);
        // With an empty list the visualization stays at the 0 set above.
        if (ids.getCount() > 0)
            config.visualization = ids[0];
    }
    config.sortAscending = false;
    config.format = ScoreValueConfig::FormatNone;
    config.label = 0;
    config.hidden = 0;
    config.dataSource = nullptr;
}

void GameModeSkillGame::resetScores()
{
    for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
        resetConfig(*m_configs[i]);
        m_dataSourceValues[i] = 0.0f;
    }
    // Forgetting the track makes the next selectTrack read the metadata again, even for the track
    // chosen before the reset; otherwise the defaults would stay in place.
    m_selectedTrackId = 0;
}

void GameModeSkillGame::updateDataSources()
{
    const Track* track = GameModeRace::track();
    // Relies on the order of the track's states: the locally finished state and those after it
    // count as finished. Without a track nothing is frozen.
    const bool locallyFinished = track != nullptr && track->getState() >= Track::StateLocallyFinished;
    for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
        const ScoreValueConfig& config = *m_configs[i];
        if (config.type != ScoreValueConfig::TypeDataSource || config.dataSource == nullptr)
            continue;
        // The packed and third values keep the value the run finished with.
        if (i < 3 && locallyFinished)
            continue;
        float value = 0.0f;
        // A failed read leaves the stored value alone. The limits are applied here, so
        // getDataSourceValue and getScoreValue both see a value already in range.
        if (GameModeRace::dataSourceValue(config.dataSource, value))
            m_dataSourceValues[i] =
                clampToRange(value, static_cast<float>(config.min), static_cast<float>(config.max));
    }
}

// Gives the stored value in the source's own unit, without the conversion to milliseconds or
// millimetres that getScoreValue makes.
float GameModeSkillGame::getDataSourceValue(int32_t index) const
{
    return isConfigIndex(index) ? m_dataSourceValues[index] : 0.0f;
}

// ---- Visualizations ----

int32_t GameModeSkillGame::getVisualizationIndex(const ScoreValueConfig& config) const
{
    // The config stores a visualization's id, not its position in the list, so index and file are
    // both looked up from that id.
    return m_visualizations.getIndex(config.visualization);
}

kz::String GameModeSkillGame::getVisualizationFile(const ScoreValueConfig& config) const
{
    return m_visualizations.getFile(config.visualization);
}

void GameModeSkillGame::listVisualizations(int32_t placement, kz::DynamicArray<uint32_t>& ids,
                                           kz::DynamicArray<kz::String>& names,
                                           kz::DynamicArray<kz::String>& files) const
{
    m_visualizations.list(placement, ids, names, files);
}
