#pragma once

#include <cstdint>

// The trigger system's data source whose value a skill-game score shows.
namespace TriggerSystem {
class DataSource;
}

// One of the skill game's five score configurations: what value i scores, its direction, display
// format, label, screen placement and visualization. The skill game owns them; the metadata chunk,
// the settings chunk (the data sources) and the editor fill them in place. Storing a type applies
// its fixed companions: type 1 shows label 1 in format 1, type 2 label 2 in format 0; only type 3
// carries its own format, label and data source.
struct ScoreValueConfig {
    static constexpr int kCount = 5;
    // What is scored.
    enum Type : int32_t { TypeNone = 0, TypeTime = 1, TypeFaults = 2, TypeDataSource = 3 };
    // How the value is shown.
    enum Format : int32_t { FormatNone = 0, FormatTime = 1, FormatDistance = 2 };
    // hidden: 1 hidden wherever hidden values are excluded, 2 always hidden.
    static constexpr uint8_t kHiddenWhenExcluded = 1;
    static constexpr uint8_t kAlwaysHidden = 2;

    int32_t min = 0;
    int32_t max = 0;
    int32_t placement = 0;
    // Placement group x 100 + the visualization's own id.
    uint32_t visualization = 0;
    // True: lower is better.
    bool sortAscending = false;
    int32_t format = 0;
    int32_t label = 0;
    int32_t type = 0;
    uint8_t hidden = 0;
    TriggerSystem::DataSource* dataSource = nullptr;
    // Set at construction on value 0's configuration.
    int32_t firstValue = 0;

    void setType(int32_t value)
    {
        type = value;
        if (value == TypeTime) {
            label = 1;
            format = FormatTime;
        } else if (value == TypeFaults) {
            label = 2;
            format = FormatNone;
        }
    }
};
