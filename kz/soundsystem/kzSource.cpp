/*
 * Keeps the owner pointer of a source without ever dereferencing or deleting it.
 */
#include "kz/soundsystem/kzSource.h"

#include "kz/base/kzHashKey.h"

namespace kz::soundsystem {

Source::~Source() = default;

void Source::setOwner(void* owner)
{
    m_owner = owner;
}

void* Source::getOwner() const
{
    return m_owner;
}

} // namespace kz::soundsystem
