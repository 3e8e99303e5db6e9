#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>

// The tips that the track editor's menus show. Each entry packs the tip id (bits 0-15), its mode
// (bits 16-23: the editor level from which it shows) and its pack (bits 24-31); the entries stay
// sorted so that lower modes come first.
class EditorTips {
public:
    static constexpr int kModeCount = 3;

    EditorTips() : m_tips(2) {}

    // False when the file is missing, not XML or has no root element.
    bool readTips(int32_t pack, const kz::String& path);
    // The number of tips whose mode is below the level.
    int32_t countTips(int32_t level) const;
    uint32_t getTip(int32_t index) const { return m_tips[index]; }
    // A random entry among the first countTips(level), never the last one returned twice in a row
    // when there is a choice; false when there is none.
    bool getRandomTip(int32_t level, uint32_t& tip);

    static uint16_t idOf(uint32_t tip) { return static_cast<uint16_t>(tip & 0xFFFF); }
    static uint8_t modeOf(uint32_t tip) { return static_cast<uint8_t>((tip >> 16) & 0xFF); }
    static uint8_t packOf(uint32_t tip) { return static_cast<uint8_t>(tip >> 24); }

private:
    int16_t m_lastTip = -1;
    kz::DynamicArray<uint32_t> m_tips;
    int32_t m_counts[kModeCount] = {};
};
