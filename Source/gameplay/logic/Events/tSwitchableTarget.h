#pragma once

#include <cstdint>

namespace kz {
class BaseObject;
}

class TriggerSystemManager;

namespace TriggerSystem {

// What the state event switches for one target: the first of the kinds below that the target is,
// with the state it can read and set.
class SwitchableTarget {
public:
    enum Kind : uint8_t {
        KindNode,             // a trigger-system node with a sender part
        KindDataSourceOther,  // a data source that is not a curve: left alone
        KindCurve,            // a curve data source: running or paused
        KindCamera,
        KindEnvironmentZone,
        KindAreaForce,
        KindForceObject,
        KindPhysicsConnection,
        KindSoundObject,
        KindVibrationObject,
        KindLights,           // anything else: its lights, when it has any
    };

    SwitchableTarget(TriggerSystemManager& manager, kz::BaseObject* target);

    Kind getKind() const { return m_kind; }
    // Whether the target has a state to switch, capture and restore.
    bool hasState() const;
    // The state; for lights, the first light's.
    bool isOn() const;
    // Curves and sound objects are refreshed with the change; every light gets the state.
    void setOn(bool on) const;
    // Each light flips by its own level; any other kind flips its one state.
    void toggle() const;

private:
    kz::BaseObject* m_target;
    Kind m_kind = KindLights;
    void* m_item = nullptr; // the node, record or connection of the kind; not owned
};

} // namespace TriggerSystem
