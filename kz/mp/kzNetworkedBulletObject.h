#pragma once

#include "kz/mp/kzLocalObject.h"

namespace kz {
class BulletObject;
}

namespace kz::mp {

// A member of a networked scene object: one rigid body, sampled relative to the composite's root
// so that the receiving peer can place the body's stand-in under its own parent.
class NetworkedBulletObject : public LocalObject {
public:
    explicit NetworkedBulletObject(BulletObject* body);
    ~NetworkedBulletObject() override;

    // The offset (the transform from the body's scene parent to the root, set when the member was
    // made) is inverted; the current state becomes the body's state relative to its parent.
    void init(uint32_t tick) override;
    void reset() override;

    // Samples the body relative to its scene parent: R is the inverse of the root's world
    // matrix, r the inverse of the root's rotation; velocities are taken relative to the
    // parent's linear velocity.
    void sampleRelative(const LocalObject& parent, const Matrix<float>& R, const Quaternion<float>& r);

    BulletObject* getBody() const;
    void setOffset(const Matrix<float>& offset, const Quaternion<float>& rotation);
};

} // namespace kz::mp
