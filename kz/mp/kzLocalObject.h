#pragma once

#include "kz/base/kzMatrix.h"
#include "kz/mp/kzNetworkObject.h"

namespace kz {
class BaseObject;
}

namespace kz::mp {

class StateReader;
class StateWriter;

// An object simulated on this peer whose state goes out to the others. Composite members keep
// the sampled scene object and the frames they are sampled in here.
class LocalObject : public NetworkObject {
public:
    explicit LocalObject(uint32_t type = 0);
    ~LocalObject() override;

    // Position, linear velocity, rotation (x, y, z, w) and angular velocity of the current
    // state: 13 floats, 52 bytes; no tick, no status.
    virtual void saveState(StateWriter& writer);
    // The world states of the simulated bodies behind the object; nothing here.
    virtual void saveBodyStates(StateWriter& writer);
    virtual void loadBodyStates(StateReader& reader);

    BaseObject* getPhysicsObject() const { return m_physicsObject; }
    void setPhysicsObject(BaseObject* object) { m_physicsObject = object; }
    const Matrix<float>& getBodyMatrix() const { return m_bodyMatrix; }
    const Matrix<float>& getOffsetMatrix() const { return m_offsetMatrix; }
    const Quaternion<float>& getOffsetRotation() const { return m_offsetRotation; }

protected:
    BaseObject* m_physicsObject = nullptr; // not owned
    Matrix<float> m_bodyMatrix;
    Matrix<float> m_offsetMatrix;
    Quaternion<float> m_offsetRotation;
};

} // namespace kz::mp
