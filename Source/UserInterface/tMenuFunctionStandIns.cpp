/*
 * Logs menu calls whose handler is not built, one warning per name for the life of the process.
 * Both entry points just obtain the name and pass it to the shared logger.
 */
#include "Source/UserInterface/tMenuFunctionStandIns.h"

#include "kz/base/kzLogSink.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/fn_call.h"

#include <mutex>
#include <set>
#include <string>

namespace {

void logMenuFunctionNotBuilt(const std::string& name)
{
    static std::mutex lock;
    static std::set<std::string> logged;
    {
        // Held for the insert alone, so logging runs unlocked.
        std::lock_guard<std::mutex> hold(lock);
        if (!logged.insert(name).second)
            return;
    }
    KZ_LOG_WARNING("menu function not built yet: %s\n", name.c_str());
}

} // namespace

void menuFunctionNotBuilt(const gameswf::fn_call& call)
{
    logMenuFunctionNotBuilt(call.env != nullptr ? call.env->top(0).to_string() : std::string());
}

void delayedMenuFunctionNotBuilt(const MenuCallArguments& call)
{
    logMenuFunctionNotBuilt(call.name.getData());
}

