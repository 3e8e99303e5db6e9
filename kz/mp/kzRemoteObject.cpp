/*
 * Plays back the motion of an object simulated on another peer. Received states enter through
 * setInitialState or loadState, which record the loaded tick and store the state in a four-entry
 * ring if it is newer than the newest one. update turns the caller's tick into a display tick,
 * extends the ring by extrapolation when it runs out, and blends m_currentState between the two
 * interpolation ends. It relies on a filled ring, which init provides.
 */
#include "kz/mp/kzRemoteObject.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/mp/kzStateQuantizers.h"
#include "kz/mp/kzStateReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kz::mp {

namespace {

// The out-of-range tick fraction is reported at most once every 50 ms for the whole process.
constexpr uint32_t kFractionWarningInterval = 50;
std::atomic<uint32_t> g_lastFractionWarning{0};
std::atomic<bool> g_fractionWarned{false};

// The flag lets the very first warning through even when the clock is still below 50 ms; the
// unsigned difference stays right when the millisecond counter wraps.
bool fractionWarningDue()
{
    const uint32_t now = time::getMilliseconds32();
    if (g_fractionWarned.load(std::memory_order_relaxed) &&
        now - g_lastFractionWarning.load(std::memory_order_relaxed) < kFractionWarningInterval)
        return false;
    g_lastFractionWarning.store(now, std::memory_order_relaxed);
    g_fractionWarned.store(true, std::memory_order_relaxed);
    return true;
}

bool isFinite(const Vector3<float>& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isFinite(const NetworkObject::State& s)
{
    const Quaternion<float>& q = s.m_rotation;
    return isFinite(s.m_position) && isFinite(s.m_linearVelocity) && isFinite(s.m_angularVelocity) &&
           std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Unsigned subtraction read as signed gives the right distance across a counter wrap: 3 after
// 0xFFFFFFFE is 5.
int32_t ticksBetween(uint32_t later, uint32_t earlier)
{
    return static_cast<int32_t>(later - earlier);
}

} // namespace

RemoteObject::RemoteObject(uint32_t type) : NetworkObject(type) {}

RemoteObject::~RemoteObject() = default;

// Returns the slot for the caller to fill; it still holds its old content. With the ring full,
// that is the oldest entry, so the start moves on too.
NetworkObject::State& RemoteObject::pushState()
{
    State& entry = m_ring[m_ringEnd];
    m_ringEnd = (m_ringEnd + 1) % kRingSize;
    if (m_ringCount == kRingSize)
        m_ringStart = (m_ringStart + 1) % kRingSize;
    else
        ++m_ringCount;
    return entry;
}

const NetworkObject::State& RemoteObject::findState(uint32_t key) const
{
    // Over ring positions 0 .. count: callers never ask past the newest entry, so the position
    // one past it is never probed for a real answer.
    int low = 0;
    int high = m_ringCount;
    int mid = 0;
    while (low <= high) {
        mid = (low + high) >> 1;
        const uint32_t tick = getState(mid).m_tick;
        if (key < tick)
            high = mid - 1;
        else if (key == tick)
            return getState(mid);
        else
            low = mid + 1;
    }
    // For ticks 10, 20, 30, 40 and key 25 the probes hit 30, 10 and 20, and the entry after the
    // last probe, 30, is returned.
    return mid + 1 < m_ringCount ? getState(mid + 1) : getState(mid);
}

uint32_t RemoteObject::integrateState(const State& s, State& d)
{
    const uint32_t targetTick = d.m_tick;
    d = s;
    d.m_tick = targetTick;

    const int32_t span = ticksBetween(d.m_tick, s.m_tick);
    if (span < 0)
        KZ_LOG_WARNING("Trying to integrate state %u from state %u (ticks=%d)\n", d.m_tick, s.m_tick, span);

    // Movement is limited by the last loaded tick, not by s. With s and the last load at tick 100
    // and d at 110, a composite moves 4 ticks and any other object 1, yet d is still labelled 110.
    const uint32_t capLimit = m_lastLoadedTick + static_cast<uint32_t>(kExtrapolationCap);
    const uint32_t exactLimit = m_lastLoadedTick + 1u;
    const int32_t capped = std::max(ticksBetween(std::min(capLimit, d.m_tick), s.m_tick), 0);
    const int32_t exact = std::max(ticksBetween(std::min(exactLimit, d.m_tick), s.m_tick), 0);

    if (isComposite() && capped > kExtrapolationCap)
        KZ_LOG_ERROR("Invalid extrapolation period %u (ip=[%u,%u], states=[%u,%u], from=%u, to=%u, lastsim=%u\n",
                     static_cast<uint32_t>(capped), m_interpolationStart.m_tick, m_interpolationTarget.m_tick,
                     getState(0).m_tick, getNewestState().m_tick, s.m_tick, d.m_tick, m_lastLoadedTick);

    const int32_t n = isComposite() ? capped : exact;
    d.m_position = d.m_position + d.m_linearVelocity * kTickPeriod * static_cast<float>(n);

    const Vector3<float> turn = d.m_angularVelocity * kTickPeriod;
    const Quaternion<float> w(turn.x, turn.y, turn.z, 0.0f);
    // The ticks come from a peer: a span of billions would stall the tick here. Turning longer
    // than a minute of ticks changes nothing that could still be shown.
    const int32_t steps = std::min(n, kMostRotationSteps);
    // Each step adds a small turn and can lengthen the quaternion slightly, so it is normalised
    // once after the loop.
    for (int32_t i = 0; i < steps; ++i)
        d.m_rotation = d.m_rotation + (d.m_rotation * w) * 0.5f;
    d.m_rotation.normalize();

    d.m_status = StatusIntegrated;
    return static_cast<uint32_t>(capped);
}

void RemoteObject::addExtrapolatedState(const State& s, uint32_t n)
{
    // The source may be a ring entry that the push overwrites.
    const State source = s;
    State& entry = pushState();
    entry.m_status = StatusIntegrated;
    // integrateState reads its target from the entry, so the tick has to be in place first.
    entry.m_tick = source.m_tick + n;
    integrateState(source, entry);
}

void RemoteObject::updateInterpolationRange()
{
    // Starting from what is on display avoids a jump when the target changes. At displayed tick
    // 100 with a period of 6 and a newest entry at 103, B is that entry integrated to tick 106.
    m_interpolationStart = m_currentState;
    const uint32_t target = m_currentState.m_tick + static_cast<uint32_t>(option(Settings::OptionInterpolationPeriod));
    const uint32_t key = std::min(target, getNewestState().m_tick);
    const State& found = findState(key);
    if (found.m_tick < target) {
        m_interpolationTarget.m_tick = target;
        integrateState(found, m_interpolationTarget);
    } else {
        m_interpolationTarget = found;
    }
}

void RemoteObject::receiveState(const State& state)
{
    // Late or repeated ticks are not stored, and an extrapolated entry counts as newest as well.
    if (m_ringCount == 0 || state.m_tick > getNewestState().m_tick)
        pushState() = state;
    updateInterpolationRange();
}

void RemoteObject::interpolateState(State& out)
{
    const State& a = m_interpolationStart;
    const State& b = m_interpolationTarget;
    // At least 1, so equal ticks cannot divide by zero. From A at 100 to B at 106, tick 102 gives
    // a fraction of 1/3; velocities are not blended.
    const int32_t span = std::max(ticksBetween(b.m_tick, a.m_tick), 1);
    float f = static_cast<float>(out.m_tick - a.m_tick) / static_cast<float>(static_cast<uint32_t>(span));
    if (f > 1.0f || f < 0.0f) {
        if (fractionWarningDue())
            KZ_LOG_WARNING("Tick fraction %.1f (range=[%d,=%u], states=[%u,%u] curr=%u)\n", static_cast<double>(f),
                           static_cast<int32_t>(a.m_tick), b.m_tick, getState(0).m_tick, getNewestState().m_tick,
                           out.m_tick);
        f = std::clamp(f, 0.0f, 1.0f);
    }
    out.m_position = a.m_position + (b.m_position - a.m_position) * f;
    out.m_rotation = a.m_rotation.slerp(b.m_rotation, f);
    out.m_status = StatusInterpolated;
}

int32_t RemoteObject::displayTick(uint32_t tick, int32_t delay) const
{
    // With tick 200, a delay option of 6 and a delay of 2 the result is 192, unless tick 195 is
    // already displayed, which then stays.
    const int32_t t = static_cast<int32_t>(tick) - option(Settings::OptionInterpolationDelay) - delay;
    return std::max(t, static_cast<int32_t>(m_currentState.m_tick));
}

void RemoteObject::advanceTo(int32_t t)
{
    if (t > static_cast<int32_t>(m_interpolationTarget.m_tick)) {
        if (t > static_cast<int32_t>(getNewestState().m_tick))
            addExtrapolatedState(getNewestState(), static_cast<uint32_t>(option(Settings::OptionInterpolationPeriod)));
        updateInterpolationRange();
    }
    // Only now may the tick change: updateInterpolationRange above copies m_currentState as A and
    // needs its old tick with its old pose.
    m_currentState.m_tick = static_cast<uint32_t>(t);
    interpolateState(m_currentState);
    m_lastTick = static_cast<uint32_t>(t);
}

void RemoteObject::update(uint32_t tick, int32_t delay)
{
    advanceTo(displayTick(tick, delay));
}

void RemoteObject::init(uint32_t tick)
{
    NetworkObject::init(tick);
    State& start = pushState();
    start = m_currentState;
    start.m_status = StatusIntegrated;
    start.m_tick = tick;
    addExtrapolatedState(m_currentState, static_cast<uint32_t>(option(Settings::OptionInterpolationPeriod)));
    m_lastLoadedTick = tick;
    // Comes last because it searches the ring and may extrapolate, which m_lastLoadedTick limits.
    updateInterpolationRange();
}

void RemoteObject::reset()
{
    NetworkObject::reset();
    for (State& entry : m_ring)
        entry.clear();
    m_ringStart = 0;
    m_ringEnd = 0;
    m_ringCount = 0;
    m_lastLoadedTick = 0;
    m_interpolationStart.clear();
    m_interpolationTarget.clear();
}

void RemoteObject::setInitialState(StateReader& reader, uint32_t tick)
{
    State state;
    state.m_status = StatusLoaded;
    state.m_tick = tick;
    state.m_position = reader.vector();
    state.m_linearVelocity = reader.vector();
    state.m_rotation = reader.quaternion();
    state.m_angularVelocity = reader.vector();
    // The values come from a peer: one that is not a finite number would spread into the scene.
    if (!isFinite(state)) {
        KZ_LOG_WARNING("Dropped the state of object %u for tick %u: it holds values that are not finite numbers\n",
                       getId(), tick);
        // All values were read before the check, so the reader stands behind this state and a
        // composite can go on with its member entries.
        return;
    }
    // Set before receiveState, whose extrapolation is limited relative to this tick.
    m_lastLoadedTick = tick;
    receiveState(state);
}

void RemoteObject::loadState(StateReader& reader, uint32_t tick, const StateQuantizers& quantizers)
{
    if (isComposite())
        KZ_LOG_INFO("Loading state for tick=%u\n", tick);
    m_lastLoadedTick = tick;
    State state;
    state.m_status = StatusLoaded;
    state.m_tick = tick;
    state.m_position = quantizers.m_position.read(reader);
    state.m_linearVelocity = quantizers.m_linearVelocity.read(reader);
    state.m_rotation = quantizers.m_rotation.read(reader);
    state.m_angularVelocity = quantizers.m_angularVelocity.read(reader);
    receiveState(state);
}

} // namespace kz::mp
