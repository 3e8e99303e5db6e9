/*
 * Constructs the base of a data source, holding its initial value and marked stale.
 */
#include "Source/gameplay/Editor/TriggerSystem/tDataSource.h"

namespace TriggerSystem {

DataSource::DataSource(int32_t kind, kz::BaseObject* object, float initialValue)
    : m_object(object), m_value(initialValue), m_kind(kind)
{
}

DataSource::~DataSource() = default;

} // namespace TriggerSystem
