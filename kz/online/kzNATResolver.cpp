/*
 * Keeps a single resolver, built and registered by the first getOrCreate and unregistered by its
 * own destructor, whose run finishes immediately by setting the done flag.
 */
#include "kz/online/kzNATResolver.h"

namespace kz::online {

NATResolver::NATResolver() : OnlineClient(DescNATResolver, 0) {}

NATResolver::~NATResolver()
{
    if (getInstance() == this)
        setInstance(nullptr);
}

OnlineClient* NATResolver::getOrCreate()
{
    if (NATResolver* instance = getInstance())
        return instance;
    auto* resolver = new NATResolver();
    setInstance(resolver);
    return resolver;
}

int32_t NATResolver::run()
{
    m_flags |= kFlagDone;
    return 1;
}

} // namespace kz::online
