/*
 * Constructs a timer whose deadline becomes its binary heap key.
 */
#include "kz/system/kzSoftwareTimer.h"

namespace kz::system {

SoftwareTimer::SoftwareTimer(int32_t type, uint32_t deadline) : BinaryHeapItem<unsigned int>(deadline), m_type(type) {}

} // namespace kz::system
