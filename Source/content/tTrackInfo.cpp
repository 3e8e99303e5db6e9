/*
 * Packs a track's two score configurations into ten consecutive bytes of the caller's buffer, the
 * second starting at byte 5.
 */
#include "Source/content/tTrackInfo.h"

void TrackInfo::getSkillMetadata(uint8_t* metadata) const
{
    for (int i = 0; i < 2; ++i) {
        const SkillScoreConfig& config = scoreConfigs[i];
        uint8_t* bytes = metadata + i * 5;
        bytes[0] = config.type;
        bytes[1] = config.format;
        bytes[2] = config.label;
        bytes[3] = config.ascending;
        bytes[4] = config.hidden;
    }
}
