#pragma once

#include "Source/UserInterface/tMenuFunctionRegistry.h"
#include "kz/base/kzString.h"

namespace gameswf {
struct fn_call;
}

// What a menu function whose handler is not part of the game yet does: it logs
// "menu function not built yet: %s" once per name and leaves the result undefined. Each binding
// that brings handlers replaces its names' stand-ins in the registrars' lists.
void menuFunctionNotBuilt(const gameswf::fn_call& call);
void delayedMenuFunctionNotBuilt(const MenuCallArguments& call);
