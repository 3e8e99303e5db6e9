/*
 * Turns script text into a movie definition in memory and plays it, so a test needs no file on
 * disk. Script goes through the compiler to bytes, then to a decoded action block, which lands in
 * a frame of the main timeline or of an exported sprite. The fixture hands the finished definition
 * to a player, keeps the root it gets back and gathers trace lines in one list, which joined()
 * empties as it reads. Compile errors show up as non-fatal test failures, with the script that
 * caused them.
 */
#pragma once

#include "kz/swf/compile/compiler.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/movie_definition.h"
#include "kz/swf/vm/action_block.h"
#include "kz/swf/vm/interpreter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gameswf::test {

// Script of one frame: its actions and an optional label.
struct frame_source {
    frame_source() = default;
    // Not explicit, so tests can write a frame as a braced string. Both texts are copied into
    // strings, which lets a caller pass c_str() of a temporary.
    frame_source(const char* script_text, const char* frame_label = "") : script(script_text), label(frame_label) {}
    std::string script;
    std::string label;
};

// An exported symbol: a sprite of its own frames.
struct symbol_source {
    symbol_source(int symbol_id, const char* symbol_name, std::vector<frame_source> symbol_frames, const char* init = "", int frame = 0)
        : id(symbol_id), name(symbol_name), frames(std::move(symbol_frames)), init_script(init), init_frame(frame)
    {
    }
    int id;
    std::string name;
    std::vector<frame_source> frames;
    // DoInitAction of the symbol, in that frame of the main timeline.
    std::string init_script;
    // Counted from zero; make_movie looks it up with at(), which throws if the movie has no such
    // frame.
    int init_frame;
};

inline swf_actions compiled_actions(const std::string& source, const std::string& label)
{
    swf_actions actions;
    compile_error error;
    EXPECT_TRUE(compiler::compile(source, label, actions.bytes, error)) << error.text() << "\n" << source;
    // Decoding reads the bytes just compiled, so it has to follow the compile step; the returned
    // actions carry both forms.
    actions.block = action_block::decode(actions.bytes.data(), static_cast<int>(actions.bytes.size()), label);
    EXPECT_TRUE(actions.block) << source;
    return actions;
}

inline std::vector<swf_frame> compiled_frames(const std::vector<frame_source>& frames, const std::string& label)
{
    std::vector<swf_frame> out;
    for (size_t i = 0; i < frames.size(); ++i) {
        swf_frame frame;
        frame.label = frames[i].label;
        // A frame without script gets no action block, only its label. The name given to the
        // compiler counts from 1, as in "main frame 1".
        if (!frames[i].script.empty())
            frame.actions.push_back(compiled_actions(frames[i].script, label + " frame " + std::to_string(i + 1)));
        out.push_back(std::move(frame));
    }
    return out;
}

// A 1280 x 720 movie at 60 frames a second from script sources.
inline std::shared_ptr<movie_definition> make_movie(const std::vector<frame_source>& frames, const std::vector<symbol_source>& symbols = {})
{
    auto definition = std::make_shared<movie_definition>();
    // The bounds are in twips, 20 to a pixel: 1280 * 20 = 25600.
    definition->x_max = 1280 * 20;
    definition->y_max = 720 * 20;
    // With no frames given, one empty frame is used, so index 0 exists for a symbol's init script.
    definition->frames = compiled_frames(frames.empty() ? std::vector<frame_source>{{}} : frames, "main");
    definition->frame_count = static_cast<int>(definition->frames.size());
    for (const symbol_source& symbol : symbols) {
        swf_sprite sprite;
        sprite.id = symbol.id;
        sprite.frames = compiled_frames(symbol.frames.empty() ? std::vector<frame_source>{{}} : symbol.frames, symbol.name);
        sprite.frame_count = static_cast<int>(sprite.frames.size());
        definition->sprites.push_back(std::move(sprite));
        definition->exports.push_back({symbol.id, symbol.name});
        if (!symbol.init_script.empty()) {
            swf_actions init = compiled_actions(symbol.init_script, symbol.name + " init");
            // The init block sits in a main timeline frame, not in the sprite's own frames, so it
            // has to carry the sprite's id.
            init.sprite_id = symbol.id;
            definition->frames.at(static_cast<size_t>(symbol.init_frame)).init_actions.push_back(std::move(init));
        }
    }
    return definition;
}

// A player playing one movie instance, with its trace lines collected.
struct movie_instance_fixture {
    explicit movie_instance_fixture(std::shared_ptr<const movie_definition> definition)
    {
        owner = std::make_unique<player>();
        // Set before create_root, so that lines traced while the root is being made are kept. The
        // context is this fixture's address, which stays valid because its unique_ptr and its own
        // destructor rule out copies and moves.
        owner->set_trace_handler([](const char* text, void* context) { static_cast<movie_instance_fixture*>(context)->traces.push_back(text); }, this);
        movie = owner->create_root(std::move(definition));
    }
    ~movie_instance_fixture()
    {
        // The root's reference is given back while the player still exists; only then is the
        // player destroyed.
        movie->drop_ref();
        owner.reset();
    }
    // Runs script on the root clip.
    void run(const std::string& source) { movie->run(compiled_actions(source, "test").block); }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            movie->advance(1.0f / 60.0f);
    }
    std::string joined()
    {
        std::string text;
        for (size_t i = 0; i < traces.size(); ++i)
            text += (i > 0 ? "|" : "") + traces[i];
        // Emptied here, so the next call returns just what was traced since this one.
        traces.clear();
        return text;
    }
    sprite_instance* clip(const std::string& path)
    {
        as_value found;
        get_path(path, &found);
        as_object* object = found.to_object();
        // is_clip() guards the static_cast; a path that leads to no object, or to an object of
        // another kind, gives null.
        return object != nullptr && object->is_clip() ? static_cast<sprite_instance*>(object) : nullptr;
    }
    void get_path(const std::string& path, as_value* out)
    {
        script_entry entry(owner.get());
        get_variable_path(movie, path, out);
    }

    std::unique_ptr<player> owner;
    root* movie = nullptr;
    std::vector<std::string> traces;
};

} // namespace gameswf::test
