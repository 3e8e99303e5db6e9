#pragma once

#include "kz/mp/kzNetworkObject.h"

namespace kz::mp {

class StateReader;
struct StateQuantizers;

// An object that mirrors one simulated on another peer. It keeps the last four states received
// (or extrapolated) in a ring and shows a smooth motion: it interpolates from the displayed state
// (A) towards a target state (B) one interpolation period ahead, extrapolating past the newest
// state when it has to.
class RemoteObject : public NetworkObject {
public:
    static constexpr int kRingSize = 4;
    // Ticks a composite may extrapolate past its last loaded state; other objects one.
    static constexpr int32_t kExtrapolationCap = 4;
    // Integration turns the rotation tick by tick for at most this many ticks.
    static constexpr int32_t kMostRotationSteps = 3600;

    explicit RemoteObject(uint32_t type = TypeRemote);
    ~RemoteObject() override;

    // Starts the ring at the tick with the current state and an entry extrapolated one period
    // ahead of it.
    void init(uint32_t tick) override;
    // Everything zero: the ring, the last loaded tick and both ends of the interpolation.
    void reset() override;

    // Moves the displayed state to tick - interpolation delay - delay, never back.
    virtual void update(uint32_t tick, int32_t delay);
    // A member state in its quantised form (see the composite state).
    virtual void loadState(StateReader& reader, uint32_t tick, const StateQuantizers& quantizers);
    // A state as LocalObject::saveState writes it, belonging to the tick. A state with a value
    // that is not a finite number is dropped with a warning.
    virtual void setInitialState(StateReader& reader, uint32_t tick);
    // Pushes the displayed state to whatever the object drives.
    virtual void applyState() = 0;

    // ---- The ring and its motion ----

    // The entry with the key's tick, else the next newer one the search ends beside.
    const State& findState(uint32_t key) const;
    // Advances s by whole ticks into d, which keeps its tick; returns the capped tick count.
    uint32_t integrateState(const State& s, State& d);
    // A ring entry n ticks after s, extrapolated from it.
    void addExtrapolatedState(const State& s, uint32_t n);
    void updateInterpolationRange();
    // Stores a state newer than the newest entry, then recomputes the interpolation range.
    void receiveState(const State& state);
    // The displayed state at out's tick, between A and B.
    void interpolateState(State& out);

    int getStateCount() const { return m_ringCount; }
    // Entry i counted from the oldest.
    const State& getState(int i) const { return m_ring[(m_ringStart + i) % kRingSize]; }
    const State& getNewestState() const { return m_ring[(m_ringEnd + kRingSize - 1) % kRingSize]; }
    const State& getInterpolationStart() const { return m_interpolationStart; }
    const State& getInterpolationTarget() const { return m_interpolationTarget; }
    uint32_t getLastLoadedTick() const { return m_lastLoadedTick; }

protected:
    // The displayed tick becomes t (already delayed and never behind): steps 2 to 4 of update.
    void advanceTo(int32_t t);
    // The display tick of update for the given tick and delay.
    int32_t displayTick(uint32_t tick, int32_t delay) const;
    State& pushState();

    State m_ring[kRingSize];
    int m_ringStart = 0;
    int m_ringEnd = 0;
    int m_ringCount = 0;
    State m_interpolationStart;  // A
    State m_interpolationTarget; // B
    uint32_t m_lastLoadedTick = 0;
};

} // namespace kz::mp
