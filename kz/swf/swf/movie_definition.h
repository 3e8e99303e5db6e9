#pragma once

#include "kz/swf/script_limits.h"
#include "kz/swf/vm/source_lines.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gameswf {

class action_block;

// Tag codes of the movie files the kit reads and writes.
enum swf_tag : uint16_t {
    TAG_END = 0,
    TAG_SHOW_FRAME = 1,
    TAG_SET_BACKGROUND_COLOR = 9,
    TAG_DO_ACTION = 12,
    TAG_DEFINE_SPRITE = 39,
    TAG_FRAME_LABEL = 43,
    TAG_EXPORT_ASSETS = 56,
    TAG_DO_INIT_ACTION = 59,
    TAG_SCRIPT_LIMITS = 65,
    TAG_FILE_ATTRIBUTES = 69,
    TAG_IMPORT_ASSETS2 = 71,
    // The project's own: the source lines of the action block just before it. No published tag
    // has this code, so other readers skip it.
    TAG_DEBUG_LINES = 1000,
};

// One DoAction or DoInitAction block: its bytes as stored, their source lines when the movie
// carries them, and (in a definition the reader made) the block decoded and checked.
struct swf_actions {
    int sprite_id = -1; // DoInitAction only
    std::vector<uint8_t> bytes;
    line_table lines;
    std::shared_ptr<const action_block> block;

    // The decoded block follows from the rest.
    bool operator==(const swf_actions& other) const
    {
        return sprite_id == other.sprite_id && bytes == other.bytes && lines == other.lines;
    }
};

struct swf_frame {
    std::string label;
    std::vector<swf_actions> init_actions;
    std::vector<swf_actions> actions;
    bool operator==(const swf_frame&) const = default;
};

struct swf_sprite {
    int id = 0;
    int frame_count = 0;
    std::vector<swf_frame> frames;
    bool operator==(const swf_sprite&) const = default;
};

struct swf_asset {
    int id = 0;
    std::string name;
    bool operator==(const swf_asset&) const = default;
};

// Imports from this file name form the external import table: the kit resolves them on the first
// use of one of their names.
inline constexpr const char* kExternalAssetsUrl = "ExternalSwfAssets.swf";

struct swf_import {
    std::string url;
    std::vector<swf_asset> assets;
    bool operator==(const swf_import&) const = default;
};

// What a movie file holds, decoded and checked whole: the display classes instantiate it.
// Sizes are in twips (1/20 pixel).
struct movie_definition {
    int version = 8;
    int x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    float frame_rate = 60.0f;
    int frame_count = 0; // as the header says
    uint32_t file_attributes = 0;
    bool has_background = false;
    uint32_t background = 0; // 0xRRGGBB
    bool has_script_limits = false;
    int max_recursion = 0;
    int timeout_seconds = 0;
    std::vector<swf_frame> frames;
    std::vector<swf_sprite> sprites;
    std::vector<swf_asset> exports;
    std::vector<swf_import> imports;

    bool operator==(const movie_definition&) const = default;

    // A movie's ScriptLimits lower the recursion budget of its entries, never raise it past the
    // host's (a file must not be able to run the interpreter's C++ stack out); the timeout has no
    // budget of its own (the action budget bounds an entry's work).
    void apply_limits(script_limits& limits) const
    {
        if (has_script_limits && max_recursion > 0 && max_recursion < limits.max_recursion)
            limits.max_recursion = max_recursion;
    }
};

} // namespace gameswf
