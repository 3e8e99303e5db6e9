#pragma once

#include "kz/base/kzVector3.h"
#include "kz/mp/kzQuaternionQuantizer.h"
#include "kz/mp/kzVectorQuantizer.h"

namespace kz::mp {

// The quantisers of a composite's member states, in the order a member entry stores them.
struct StateQuantizers {
    VectorQuantizer m_position;
    VectorQuantizer m_linearVelocity;
    QuaternionQuantizer m_rotation;
    VectorQuantizer m_angularVelocity;

    // Positions within +-range, velocities within +-100, rotations within +-1 (8 bits) and
    // angular velocities within +-50 (8 bits).
    void setup(const Vector3<float>& positionRange);
};

} // namespace kz::mp
