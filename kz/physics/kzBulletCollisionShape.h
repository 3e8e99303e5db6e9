#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kz/base/kzRef.h"

class btCollisionShape;

namespace kz {

// The contact-response byte of a library shape rides in its user index: 1 the shape responds to
// contacts, 0 it only reports them. -1 (the library's default) means no byte was set; the world's
// contact hook treats that as responding.
void setShapeContactResponse(btCollisionShape* shape, uint8_t response);
// The byte, or -1 when none was set (also for null).
int getShapeContactResponse(const btCollisionShape* shape);

// A counted wrapper of one physics-library shape, shared through the shape cache, with the
// wrappers of the shapes merged into it when it is a compound.
//
// A mesh shape is built by a generator job after the wrapper has been handed out: until then it
// is pending and has no library shape. The job either sets the shape or marks the wrapper failed;
// either way it stops being pending, so a caller waiting for it (BulletShapeCache::waitForShape)
// never waits for ever.
class BulletCollisionShape : public ReferenceCounted {
public:
    // shape may be null (an allocation that failed); the wrapper owns it.
    explicit BulletCollisionShape(btCollisionShape* shape = nullptr);
    ~BulletCollisionShape() override;

    BulletCollisionShape(const BulletCollisionShape&) = delete;
    BulletCollisionShape& operator=(const BulletCollisionShape&) = delete;

    // Deletes the previous library shape, stores this one, recomputes the radius and ends the
    // pending state.
    void setShape(btCollisionShape* shape);
    btCollisionShape* getShape() const { return m_shape.load(std::memory_order_acquire); }
    // Radius of the library shape's bounding sphere; 0 without a shape.
    float getRadius() const { return m_radius; }
    // After the library shape was scaled or given children.
    void updateRadius();

    void markPending() { m_state.store(StatePending, std::memory_order_release); }
    // The build gave nothing: no library shape, and nobody waits for one.
    void markFailed() { m_state.store(StateFailed, std::memory_order_release); }
    bool isPending() const { return m_state.load(std::memory_order_acquire) == StatePending; }
    bool hasFailed() const { return m_state.load(std::memory_order_acquire) == StateFailed; }

    // Holds the child (null is ignored) until the wrapper goes or removeChild.
    void addChild(Ref<BulletCollisionShape> child);
    // Drops the wrapper's hold of the child; false when it does not hold it.
    bool removeChild(BulletCollisionShape* child);
    bool hasChild(const BulletCollisionShape* child) const;
    const std::vector<Ref<BulletCollisionShape>>& getChildren() const { return m_children; }
    int getChildCount() const { return static_cast<int>(m_children.size()); }

private:
    enum State : uint8_t { StateSettled = 0, StatePending = 1, StateFailed = 2 };

    std::atomic<btCollisionShape*> m_shape{nullptr};
    std::vector<Ref<BulletCollisionShape>> m_children;
    float m_radius = 0.0f;
    std::atomic<uint8_t> m_state{StateSettled};
};

} // namespace kz
