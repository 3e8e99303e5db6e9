#pragma once

#include <cstdint>

// The trigger system's data source whose value a skill-game score shows.
class TriggerDataSource;

// One of the skill game's five score configurations. The metadata chunk and the editor fill it;
// the settings chunk names its target. Storing a type applies its fixed companions: type 1 shows
// label 1 in format 1, type 2 label 2 in format 0; only type 3 carries its own format, label and
// target.
struct SkillGameScoreConfig {
    static constexpr int kCount = 5;

    int32_t min = 0;
    int32_t max = 0;
    int32_t placement = 0;
    uint32_t visualization = 0;
    uint8_t sortAscending = 0;
    int32_t format = 0;
    int32_t label = 0;
    int32_t type = 0;
    TriggerDataSource* target = nullptr;

    void setType(int32_t value)
    {
        type = value;
        if (value == 1) {
            label = 1;
            format = 1;
        } else if (value == 2) {
            label = 2;
            format = 0;
        }
    }
};
