#pragma once

#include <cstdint>

// One of the editor's five states: the one that is current decides what the player's input does
// and what runs before the track in each frame. The editor game state drives it; the Editor
// switches between the shared instances of editorStates. A state holds no data of its own here;
// what it keeps per track goes back to its start values in reset or onEnter, because every edited
// track reuses the same instances.
class EditorState {
public:
    // The value of getType; also the index into editorStates.
    enum Type : int32_t {
        TypeMain = 0,
        TypeObjectSelector = 1,
        TypeObjectProperties = 2,
        TypeMenu = 3,
        TypeTestDrive = 4,
    };
    static constexpr int32_t kTypeCount = 5;

    EditorState() = default;
    virtual ~EditorState() = default;
    EditorState(const EditorState&) = delete;
    EditorState& operator=(const EditorState&) = delete;

    virtual int32_t getType() const = 0;
    // The editor begins work on a track; the state need not be current.
    virtual void reset() = 0;
    // The state becomes current: its listeners, input mappings and toolbar.
    virtual void onEnter() = 0;
    // Main thread, once per frame, before the track's frame work.
    virtual void prepareTick() = 0;
    // Logic thread, once per logic tick, before the track's (or the race processor's) tick.
    virtual void tick() = 0;
    // Undoes onEnter. Also called on states that are not current or were already left, so it
    // must be harmless then.
    virtual void onExit() = 0;
};

// The five instances, indexed by EditorState::Type; filled once at start-up by
// createEditorStates and kept for the whole process.
extern EditorState* editorStates[EditorState::kTypeCount];

// Makes the five states unless they exist.
void createEditorStates();
// Deletes them at the end of the program (after the Editor that points at one of them).
void deleteEditorStates();

// Steps the menu-covered states share.
namespace editor_states {
// GameBase's pad controls, and its keyboard controls when the editor takes keyboard and mouse.
void registerEditorControls();
void unregisterEditorControls();
// The pending on-screen keyboard result goes to its listener.
void completeTextEntry();
// The keyboard's result handed on to the menus: the typed text, or an empty one when cancelled.
void sendKeyboardResult(bool accepted);
} // namespace editor_states
