#pragma once

#include "kz/base/kzColor.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class DelayedOperation;

namespace kz {
class BaseObject;
}

// What the trigger-system nodes ask of the editor and the track renderer. Without an editor every
// query answers false and the steps that only the editor sees do nothing.
namespace TriggerSystem {

// Impulse pulses show for this many ticks.
constexpr int32_t kPulseTicks = 30;

// Objects whose definition has the checkpoint flag keep the checkpoint's own colours.
bool hasCheckpointFlag(const kz::BaseObject* object);
// The current game state is the editor's.
bool isEditorGameState();
// The editor runs its test drive with its icons hidden: editor colours are left alone then.
bool isTestDriveWithIconsHidden();
bool isSimulatingSelectionMove();
// The object leaves the editor's highlight; queued restores its colours later.
void removeHighlight(kz::BaseObject* object, bool queued);
// The editor colour of a node's object (factor 1): applied at once on the main thread, otherwise
// carried there by a deferred object modification.
void applyEditorColour(kz::BaseObject* object, const kz::Color& colour);
// The object's colour (factor 1) by a deferred object modification, whatever the thread.
void queueObjectColour(kz::BaseObject* object, const kz::Color& colour);
// Runs between frames on the main thread (row 0, no delay); deleted when there is no queue.
void queueForMainThread(DelayedOperation* operation);
// A pulse tint, applied where the links are drawn.
void tintObject(kz::BaseObject* object, const kz::Color& colour);
// The restart colour of a node's object.
void tintWhite(kz::BaseObject* object);
// The editor lines below go to the line batches of the track renderer of the manager's track
// (width 0.09); nothing without a manager or a renderer.
// A sender's line to a linked listener (batch 2).
void addLinkLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
// An event's line to one of its targets (batch 0).
void addTargetLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
// A data source's line to an object whose property it feeds, or from one of its operands (batch 1).
void addBindingLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
// A contact trigger's line to an object of its filter (batch 10).
void addFilterLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
// A line from an object a data source reads or measures to the data source (batch 10).
void addMeasureLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
// A label at the node's object in the editor (size 3.5): the localised text of the key.
void addOverlayLabel(kz::BaseObject* object, const char* key);
// Label 0 to 2 of the owner at a world position in the editor (size 3.5).
void addOverlayLabelAt(kz::BaseObject* owner, int32_t label, const kz::Vector3<float>& position, const char* key);
// The name of the owner's link on it: at its middle (label 0) and, on a link longer than 10 units,
// also 2.5 units from each end (labels 1 and 2).
void addLinkLabels(kz::BaseObject* owner, const kz::Vector3<float>& from, const kz::Vector3<float>& to,
                   const char* key);
// A value label at the node's object in the editor (size 3.5), clamped to ±15,000,000.
void addOverlayValue(kz::BaseObject* object, const char* key, float value);
// A label with two values at the node's object in the editor (size 3.5), each clamped to
// ±15,000,000.
void addOverlayValues(kz::BaseObject* object, const char* key, float first, float second);
// A label with three values at the node's object in the editor (size 3.5), each clamped to
// ±15,000,000.
void addOverlayValues(kz::BaseObject* object, const char* key, float first, float second, float third);
// The pulse brightness of something that happened ticksSince ticks ago: amplitude × cos of the
// angle ticksSince × π/60 while that angle is below π/2, else 0; 0 when it never happened.
float pulse(int32_t lastTick, int32_t now, float amplitude);

} // namespace TriggerSystem
