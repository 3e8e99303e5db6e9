#pragma once

#include <cstdint>

#include "kz/base/kzColor.h"
#include "kz/base/kzVector3.h"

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
// One line of the track renderer's editor lists, from a node to a linked listener or a target.
void addLinkLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
void addTargetLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
// One line of the renderer's editor filter-line list, from a contact trigger to an object of its
// filter.
void addFilterLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
// One line of the renderer's editor measure-line list, from an object a data source reads or
// measures to the data source.
void addMeasureLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour);
// A label at the node's object in the editor (size 3.5): the localised text of the key.
void addOverlayLabel(kz::BaseObject* object, const char* key);
// A label at a world position in the editor (size 3.5).
void addOverlayLabelAt(const kz::Vector3<float>& position, const char* key);
// The name of a link on it: at its middle and, on a link longer than 10 units, also 2.5 units
// from each end.
void addLinkLabels(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const char* key);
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
