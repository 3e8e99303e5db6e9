/*
 * Keeps a menu call's name and arguments until run() looks up the handler and invokes it. The live
 * count spans the object's lifetime, so a call still counts while its handler runs.
 */
#include "Source/DelayedOperation/tDOMenuCall.h"

#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "kz/base/kzLogSink.h"

std::atomic<int32_t> DOMenuCall::s_liveCount{0};

// m_arguments is declared before m_argumentCount, so the size is taken after the values have moved
// in.
DOMenuCall::DOMenuCall(const kz::String& name, MenuValueArray arguments)
    : m_name(name), m_arguments(std::move(arguments)), m_argumentCount(static_cast<uint32_t>(m_arguments.size()))
{
    s_liveCount.fetch_add(1, std::memory_order_acq_rel);
}

DOMenuCall::~DOMenuCall()
{
    s_liveCount.fetch_sub(1, std::memory_order_acq_rel);
}

void DOMenuCall::run()
{
    const MenuFunctionEntry* entry = getMenuFunctionRegistry().findEntry(m_name);
    if (entry == nullptr || entry->handler == nullptr) {
        // The movie reached the trampoline under a name that was never registered.
        KZ_LOG_WARNING("No delayed menu function %s: the call does nothing\n", m_name.getData());
        return;
    }
    // The handler gets a pointer into m_arguments, valid only while this operation lives.
    entry->handler(MenuCallArguments{m_name, m_arguments.data(), m_argumentCount});
}
