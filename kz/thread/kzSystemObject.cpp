/*
 * Stores a waitable object's handle and kind; the default onSignal does nothing.
 */
#include "kz/thread/kzSystemObject.h"

namespace kz::system {

SystemObject::SystemObject(int32_t kind, SystemHandle handle) : m_handle(handle), m_kind(kind), m_index(0) {}

SystemObject::~SystemObject() = default;

void SystemObject::onSignal() {}

} // namespace kz::system
