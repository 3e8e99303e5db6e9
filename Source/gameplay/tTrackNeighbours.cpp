#include "Source/gameplay/tTrack.h"

// The track's calls into the editor, the track renderer, the building seeds, the glue groups and
// the bodies' change listeners. Until each of them is part of the game the track answers as it
// does when that neighbour is absent (no editor, no renderer, no seed, no glue group).

// [call site] GameBase's editor, when one exists.
bool Track::editorExists() const
{
    return false;
}

// [call site] The editor's test-drive state (1 and 4 are read); 0 without an editor.
int32_t Track::editorTestDriveState() const
{
    return 0;
}

// [call site] Whether GameBase runs the editor game state.
bool Track::isEditorGameState() const
{
    return false;
}

// [call site] Editor::createEditorIcons (object).
void Track::createEditorIcons(kz::BaseObject* object)
{
    (void)object;
}

// [call site] The editor's icon move for the object.
void Track::moveEditorIcon(kz::BaseObject* object)
{
    (void)object;
}

// [call site] The editor's notice that an object goes: highlight, selection, group membership and
// icon are dropped.
void Track::editorForgetObject(kz::BaseObject* object)
{
    (void)object;
}

// [call site] Editor::notifyChanged (bits).
void Track::notifyEditorChanged(uint32_t changeBits)
{
    (void)changeBits;
}

// [call site] The emitter list of the track renderer (m_renderer).
void Track::addRendererEmitter(kz::BaseObject* emitter)
{
    (void)emitter;
}

void Track::removeRendererEmitter(kz::BaseObject* emitter)
{
    (void)emitter;
}

// [call site] BuildingSeedManager::findSeedOfObject through manager slot 4 (m_buildingSeeds).
const void* Track::findBuildingSeedOf(kz::BaseObject* object) const
{
    (void)object;
    return nullptr;
}

// [call site] Whether the glue-group manager (m_glueGroups) holds the object in a glue group.
bool Track::isGlueGroupMember(kz::BaseObject* object) const
{
    (void)object;
    return false;
}

// [call site] kz::BaseObject::notifyChangeListeners of a body leaving the physics tables, once
// scene objects keep change listeners.
void Track::notifyBodyChangeListeners(kz::BaseObject* body)
{
    (void)body;
}
