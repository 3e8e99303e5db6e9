#pragma once

#include "Source/gameplay/logic/tDataSource.h"
#include "kz/base/kzVector3.h"

namespace TriggerSystem {

// Whether a reference of a data source is the moved object or the moved object's parent.
bool isMovedOrItsParent(const kz::BaseObject* reference, const kz::BaseObject* moved);

// Reads one quantity of one target object: a position coordinate, an orientation angle, a
// component of one of its axes, the force applied to it, its hit points, a velocity component,
// its speed or its distance along the driving line from the first checkpoint. Positions,
// orientations and hit points include the changes events queued earlier in the same tick.
class DataSourceObjectInfo : public DataSource {
public:
    enum Quantity : int32_t {
        PositionX = 0,
        AngleX = 3,
        DirX = 6,
        SideZ = 14,
        AppliedForce = 15,
        Hitpoints = 16,
        VelocityX = 17,
        AngularVelocityX = 20,
        Speed = 23,
        DrivingLinePosition = 24,
    };
    static constexpr int32_t kQuantityCount = 25;

    explicit DataSourceObjectInfo(kz::BaseObject* object);

    static const char* overlayLabel(int32_t quantity);
    // The quantity of the object as this tick's pending changes leave it; 0 for no object.
    static float measure(kz::BaseObject* target, int32_t quantity);

    void clear() override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    void setTarget(kz::BaseObject* target, bool notify) { changeSetting(m_target, target, notify); }
    void setQuantity(int32_t quantity, bool notify);
    kz::BaseObject* getTarget() const { return m_target; }
    int32_t getQuantity() const { return m_quantity; }
    // Whether a move of the object concerns the node: the target is the moved object or its
    // parent.
    bool observes(const kz::BaseObject* moved) const { return isMovedOrItsParent(m_target, moved); }

protected:
    float compute() override { return measure(m_target, m_quantity); }
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    kz::BaseObject* m_target = nullptr; // not owned
    int32_t m_quantity = 0;
};

// Where the object stands this tick: the position an event queued for it, else its world position.
kz::Vector3<float> pendingOrWorldPosition(kz::BaseObject* object);

} // namespace TriggerSystem
