#pragma once

#include <cstdint>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzList.h"
#include "kz/base/kzReferenceCounted.h"

namespace kz {
class BaseObject;
class ByteReader;
class OutputStream;
} // namespace kz

namespace kz::graphics::engine {

class AnimationContainer;
class AnimationObject;
class AnimationValue;

// The clips of one scene object and the targets their animations drive. Playback runs on the
// thread that updates the objects' transforms, without locks.
class AnimationControl : public ReferenceCounted {
public:
    AnimationControl() { addRef(); }
    // Deletes the clips, then releases the object targets, then the value targets.
    ~AnimationControl() override;

    AnimationControl(const AnimationControl&) = delete;
    AnimationControl& operator=(const AnimationControl&) = delete;

    // A new clip with default timing, owned by this control.
    AnimationContainer* addContainer(const HashKey& name);
    const List<AnimationContainer*>& getContainers() const { return m_containers; }
    // The first clip with the name's hash, or null.
    AnimationContainer* findContainer(const HashKey& name) const;
    // Called by a clip that is destroyed.
    void forgetContainer(AnimationContainer* container) { m_containers.removeValue(container); }

    // New targets held by the control's lists.
    AnimationObject* addObject(int32_t kind, const HashKey& name);
    AnimationValue* addValue();
    // Drop the list's reference when the target is in the list.
    void removeObject(AnimationObject* target);
    void removeValue(AnimationValue* target);
    const List<AnimationObject*>& getObjects() const { return m_objects; }
    const List<AnimationValue*>& getValues() const { return m_values; }

    // Run once all clips are read: quaternion tracks of one object (driven through one target, or
    // through several bound to that object) that end on opposite signs in different clips are
    // turned to the sign of the first, so that blending them does not pass through zero.
    void alignRotations();

    // The containers of an after-record, each after a byte 1; the byte 0 that ends the list is
    // the caller's.
    bool writeContainers(OutputStream& out, BaseObject* owner);
    // New containers (with empty names) read until a byte 0, which is consumed; false when one
    // cannot be read.
    bool readContainers(ByteReader& in, BaseObject* owner);

    // Reduces every clip in turn (optimizeContainer); blocks until done. Nothing may play or
    // edit the clips meanwhile.
    void optimize(float tolerance);
    // Reduces the clip's animations in parallel on a private pool of four workers (on the calling
    // thread when no thread can be started) and returns once every one has been handled; emptied
    // animations leave the clip.
    static void optimizeContainer(AnimationContainer* container, float tolerance);

private:
    List<AnimationObject*> m_objects;
    List<AnimationValue*> m_values;
    List<AnimationContainer*> m_containers;
};

} // namespace kz::graphics::engine
