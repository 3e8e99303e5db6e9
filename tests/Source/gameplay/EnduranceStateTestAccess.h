#pragma once

#include "Source/gameplay/race/tEnduranceState.h"

// Writes the endurance state's results as a finished leg would leave them.
struct EnduranceStateTestAccess {
    static void setActive(EnduranceState& state, bool active) { state.m_active = active; }
    // The next leg of the current run, completed with these faults and this time.
    static void completeLeg(EnduranceState& state, uint16_t faults, uint32_t time)
    {
        state.m_current.m_legFaults[state.m_legIndex] = faults;
        state.m_current.m_legTimes[state.m_legIndex] = time;
        ++state.m_legIndex;
    }
    // A leg's results without completing it (a leg not yet counted).
    static void writeLeg(EnduranceState& state, int32_t leg, uint16_t faults, uint32_t time)
    {
        state.m_current.m_legFaults[leg] = faults;
        state.m_current.m_legTimes[leg] = time;
    }
    static void setLegIndex(EnduranceState& state, int32_t index) { state.m_legIndex = index; }
    static int32_t legIndex(const EnduranceState& state) { return state.m_legIndex; }
    // A run of an event of this many legs, as if the event's record had been found.
    static void begin(EnduranceState& state, int32_t legCount, uint16_t eventId = 1)
    {
        EnduranceState::EventRecord event;
        event.m_present = true;
        event.m_id = eventId;
        event.m_legCount = legCount;
        state.begin(event);
    }
    static EnduranceState::ResultSet& current(EnduranceState& state) { return state.m_current; }
    static const EnduranceState::ResultSet& comparison(const EnduranceState& state) { return state.m_comparison; }
};
