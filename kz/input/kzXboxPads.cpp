/*
 * Keeps one process-wide table of pad records, which the setters fill and the getters read.
 * Connection marks and the poll-all flag are atomics, while whole pad states are copied in and out
 * under one mutex, so a reader does not get half of an update. Pad numbers from kXboxPadCount up
 * are ignored on writes and read as disconnected or as a default state.
 */
#include "kz/input/kzXboxPads.h"

#include <atomic>
#include <mutex>

namespace kz::event {

namespace {

struct PadTable {
    std::atomic<bool> connected[kXboxPadCount] = {};
    std::mutex stateLock;
    platform::pad::PadState states[kXboxPadCount];
    std::atomic<bool> pollAll{false};
};

PadTable& table()
{
    static PadTable s_table;
    return s_table;
}

} // namespace

bool isXboxPadConnected(uint32_t pad)
{
    return pad < kXboxPadCount && table().connected[pad].load();
}

void setXboxPadConnected(uint32_t pad, bool connected)
{
    if (pad < kXboxPadCount)
        table().connected[pad].store(connected);
}

platform::pad::PadState getXboxPadState(uint32_t pad)
{
    if (pad >= kXboxPadCount)
        return platform::pad::PadState();
    PadTable& t = table();
    std::lock_guard<std::mutex> guard(t.stateLock);
    return t.states[pad];
}

void setXboxPadState(uint32_t pad, const platform::pad::PadState& state)
{
    if (pad >= kXboxPadCount)
        return;
    PadTable& t = table();
    std::lock_guard<std::mutex> guard(t.stateLock);
    t.states[pad] = state;
}

void setPollAllXboxPads(bool pollAll)
{
    table().pollAll.store(pollAll);
}

bool getPollAllXboxPads()
{
    return table().pollAll.load();
}

void resetXboxPads()
{
    PadTable& t = table();
    std::lock_guard<std::mutex> guard(t.stateLock);
    for (uint32_t pad = 0; pad < kXboxPadCount; ++pad) {
        // The mutex covers the states alone, so a thread asking isXboxPadConnected during the loop
        // can find some pads cleared and others not.
        t.connected[pad].store(false);
        t.states[pad] = platform::pad::PadState();
    }
    t.pollAll.store(false);
}

} // namespace kz::event
