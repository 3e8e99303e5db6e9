#pragma once

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tScoreValueConfig.h"
#include "Source/GameModeSupport/tVisualizationCollection.h"

#include <cstdint>

// The skill game (mode id 3): the track author chooses what is scored, up to five values, each the
// run's time, its faults or the value of a data source of the track's logic graph, each with its
// own direction, format, label, placement and visualization. Values 0 and 1 are packed and ranked;
// values 2 to 4 are only shown. The configurations are filled by the track readers and the editor
// and, for the game's own skill-game tracks, taken from the track information.
class GameModeSkillGame : public IGameMode {
public:
    // The skill-game bytes of a track information entry: type, format, label, ascending, hidden of
    // value 0, then the same of value 1.
    static constexpr int kMetadataSize = 10;
    static constexpr int32_t kLabelCount = 77;
    static constexpr int32_t kDefaultMax = 60000;
    static constexpr int32_t kFirstValuePlacement = 1;

    // Reads the visualization collection, then creates the five configurations at their defaults.
    GameModeSkillGame();
    ~GameModeSkillGame() override;

    int32_t getTimeValue(int32_t value0, int32_t value1) const override;
    int32_t getFaultValue(int32_t value0, int32_t value1) const override;
    bool isValidScore(int32_t value0, int32_t value1) const override;
    ScoreValue packScore(int32_t value0, int32_t value1) const override;
    int32_t decodeFirstValue(ScoreValue score) const override;
    int32_t decodeSecondValue(ScoreValue score) const override;
    uint32_t getScoreLowBits(ScoreValue score) const override;
    int32_t getVisibleValueCount(bool excludeHidden) const override;
    bool comparesSecondValue() const override;
    bool hasScoreValue(int32_t index) const override;
    int32_t getScoreValue(int32_t index) const override;
    kz::String formatScoreValue(int32_t index) const override;
    kz::String formatValue(int32_t index, int32_t value) const override;
    kz::String getLeaderboardLabel(int32_t index, bool excludeHidden) const override;
    int32_t getScoreValueCount() const override;
    bool isLowerBetter(int32_t index) const override;
    int32_t getStatId(int32_t kind) const override;
    int32_t compareToRecord(int32_t value0, int32_t value1, const ScorePair& record) const override;
    int32_t compareScores(int32_t index, int32_t value, int32_t reference) const override;
    // The track's end position as three halves: x in bits 32-47, y in 16-31, z in 0-15.
    uint64_t packEndPosition() const override;
    kz::Vector3<float> unpackEndPosition(uint64_t packed) const override;
    static uint64_t packPosition(const kz::Vector3<float>& position);
    static kz::Vector3<float> unpackPosition(uint64_t packed);

    // The configuration of value index (0..4); callers may change it in place.
    ScoreValueConfig& getScoreConfig(int32_t index);
    const ScoreValueConfig& getScoreConfig(int32_t index) const;

    // Applies the skill-game bytes of the track's information entry unless the track is the one
    // selected already; a track without a skill-game entry changes nothing.
    void selectTrack(uint16_t trackId);
    // The track's step on reset and in its race logic: a catalogue track (not a user track) is
    // selected, then the data sources are sampled.
    void selectAndUpdate(uint16_t trackId, bool userTrack);
    // Takes the track's score layout of values 0 and 1 (kMetadataSize bytes) and selects the track.
    void overrideMetadata(uint16_t trackId, const uint8_t* metadata);
    uint16_t getSelectedTrackId() const { return m_selectedTrackId; }
    // The next selectTrack applies its track's bytes whatever was selected before.
    void clearSelectedTrack() { m_selectedTrackId = 0; }
    // Every configuration back to its defaults, the data-source values and the selected track
    // cleared.
    void resetScores();
    // Samples the data sources of type-3 values, clamped to their range; values 0-2 stop once the
    // race is locally finished.
    void updateDataSources();
    float getDataSourceValue(int32_t index) const;

    int32_t getVisualizationIndex(const ScoreValueConfig& config) const;
    kz::String getVisualizationFile(const ScoreValueConfig& config) const;
    void listVisualizations(int32_t placement, kz::DynamicArray<uint32_t>& ids, kz::DynamicArray<kz::String>& names,
                            kz::DynamicArray<kz::String>& files) const;

    // Negative: the run is better than the limits, positive worse. Without useSecond the difference
    // of value 0 alone; with it 1 or -1, a run equal in both counting as better.
    static int32_t compareToMedalTimeStatic(bool ascending0, bool useSecond, bool ascending1, int32_t value0,
                                            int32_t value1, const ScorePair& limits);

    // The localisation ids of the choices; empty for any other number.
    static const char* getTypeText(int32_t type);
    static const char* getFormatText(int32_t format);
    static const char* getPlacementText(int32_t placement);
    static const char* getLabelText(int32_t label);
    // A value in a display format: 0 decimal, 1 time with milliseconds, 2 distance (millimetres),
    // any other format empty.
    static kz::String formatByFormat(int32_t format, int32_t value);

protected:
    // The skill-game bytes of the track's description when it exists and is a skill-game track.
    virtual bool findTrackMetadata(uint16_t trackId, uint8_t* metadata) const;

private:
    bool isConfigIndex(int32_t index) const;
    void resetConfig(ScoreValueConfig& config) const;
    score_value::Direction direction(int32_t index) const;

    VisualizationCollection m_visualizations;
    ScoreValueConfig* m_configs[ScoreValueConfig::kCount] = {};
    float m_dataSourceValues[ScoreValueConfig::kCount] = {};
    uint16_t m_selectedTrackId = 0;
};

// ascending ? score - reference : reference - score, held to 32 bits.
int32_t compareScoreAscending(bool ascending, int32_t score, int32_t reference);
