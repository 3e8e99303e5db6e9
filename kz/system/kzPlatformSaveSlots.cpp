/*
 * Holds one process-wide pointer in an atomic; install's release store pairs with get's acquire
 * load when threads differ.
 */
#include "kz/system/kzPlatformSaveSlots.h"

#include <atomic>

namespace kz::system {

namespace {

std::atomic<PlatformSaveSlots*> g_installed{nullptr};

} // namespace

PlatformSaveSlots* PlatformSaveSlots::get()
{
    return g_installed.load(std::memory_order_acquire);
}

void PlatformSaveSlots::install(PlatformSaveSlots* slots)
{
    g_installed.store(slots, std::memory_order_release);
}

} // namespace kz::system
