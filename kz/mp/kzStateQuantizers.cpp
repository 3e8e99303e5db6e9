/*
 * Fixes the ranges and precision used to quantise member states; only the position range comes
 * from the caller.
 */
#include "kz/mp/kzStateQuantizers.h"

namespace kz::mp {

void StateQuantizers::setup(const Vector3<float>& positionRange)
{
    m_position.setup(positionRange, 16, 1);
    m_linearVelocity.setup(Vector3<float>(100.0f, 100.0f, 100.0f), 16, 1);
    m_rotation.setup(1.0f, 8, 1);
    m_angularVelocity.setup(Vector3<float>(50.0f, 50.0f, 50.0f), 8, 1);
}

} // namespace kz::mp
