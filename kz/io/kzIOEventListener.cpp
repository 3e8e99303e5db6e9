/*
 * Gives events that nobody listens to one shared receiver that ignores them.
 */
#include "kz/io/kzIOEventListener.h"

namespace kz::io {

void IOEventListener::onEvent(const IOMessage&) {}

IOEventListener* IOEventListener::getDefault()
{
    static IOEventListener s_default;
    return &s_default;
}

} // namespace kz::io
