#pragma once

#include "kz/swf/display/character.h"
#include "kz/swf/display/draw_records.h"
#include "kz/swf/swf/movie_definition.h"

#include <memory>
#include <string_view>
#include <vector>

namespace gameswf {

// A movie clip: a timeline of frames from its movie definition (the main timeline or one
// DefineSprite), a display list of children ordered by depth, and the drawing API's records.
//
// Event order, for every clip:
// - made (createEmptyMovieClip, attachMovie, duplicateMovieClip, the root clip): it joins its
//   parent's list; the init object's members are copied; a registered class's constructor runs;
//   the first frame's actions run; then onLoad.
// - each movie frame, tree order (a parent before its children, children by depth): the clip's
//   onEnterFrame, then, while playing, its next frame (looping) and that frame's actions.
// - removed (removeMovieClip, a clip placed at its depth, unloading): onUnload of the clip, then
//   of its children, parents first; then it leaves its parent's list.
class sprite_instance : public character {
public:
    // `frames` belong to `definition` (its main timeline or one of its sprites); null for an
    // empty clip of one frame.
    sprite_instance(root* movie, sprite_instance* parent, std::shared_ptr<const movie_definition> definition,
        const std::vector<swf_frame>* frames, int sprite_id);

    bool is_clip() const override { return true; }
    const std::shared_ptr<const movie_definition>& get_definition() const { return m_definition; }
    int sprite_id() const { return m_sprite_id; }
    const std::vector<swf_frame>* frames() const { return m_frames; }
    // A duplicate's start: the source's transform, colour, blend, filters and drawing.
    void copy_display_state(const sprite_instance& source);

    // Timeline (frames count from 0 here; scripts see 1-based numbers).
    int current_frame() const { return m_current_frame; }
    int frame_count() const;
    bool is_playing() const { return m_playing; }
    void set_playing(bool playing) { m_playing = playing; }
    // Moves to the frame (clamped) and runs its actions.
    void goto_frame(int index);
    // The frame of a label (case-insensitive) or a number in text; -1 when there is none.
    int find_frame(const as_value& frame) const;
    // One movie frame of this clip and its subtree, in the order described above.
    void advance_frame();

    // Display list.
    int child_count() const { return static_cast<int>(m_children.size()); }
    character* child_at(int index) const;
    character* child_at_depth(int depth) const;
    character* child_by_name(std::string_view name) const;
    int next_highest_depth() const;
    // Places `child` at `depth`; a child already there is removed first (with its onUnload).
    // Refused, with a log line, below kMaxNesting levels of clips (the tree is walked recursively).
    bool place_child(character* child, int depth);
    static constexpr int kMaxNesting = 128;
    // Takes the child out of the list after its onUnload (and its subtree's).
    void remove_child(character* child);
    // Moves the child to `depth`, exchanging places with the one there.
    void swap_depths(character* child, int depth);
    // The onLoad step of a clip made by script: constructor of a registered class, first frame,
    // onLoad.
    void construct_and_load(const as_value& constructor);
    // Marks the subtree unloaded and runs its onUnload handlers (parents first).
    void unload();
    bool is_unloaded() const { return m_unloaded; }

    // Calls the clip's handler of that name when it has a function there.
    void call_event(std::string_view name);

    draw_records& drawing() { return m_drawing; }
    // Drawing API state.
    void begin_fill(const fill_style& fill);
    void end_fill();
    void set_line_style(const line_style* line);
    void move_to(float x, float y);
    void line_to(float x, float y);
    void curve_to(float cx, float cy, float ax, float ay);
    void clear_drawing();

    rect local_bounds() override;
    // Whether the stage point (twips) is over the clip's content.
    bool hit_test_point(float x, float y);

    bool get_member(std::string_view name, as_value* out) override;
    void visit_values(void (*visit)(const as_value&, void*), void* context) const override;
    void clear_values() override;

protected:
    as_value get_clip_property(display_property id) override;
    bool own_member_answers(std::string_view name) const override;

private:
    void run_frame_actions(int index);
    void step_timeline();
    draw_path& open_path();

    std::shared_ptr<const movie_definition> m_definition;
    const std::vector<swf_frame>* m_frames;
    int m_sprite_id;
    int m_current_frame = 0;
    bool m_playing = true;
    bool m_unloaded = false;
    std::vector<as_value> m_children;
    draw_records m_drawing;
    int m_fill = -1;
    int m_line = -1;
    float m_pen_x = 0, m_pen_y = 0;
    bool m_path_open = false;
};

} // namespace gameswf
