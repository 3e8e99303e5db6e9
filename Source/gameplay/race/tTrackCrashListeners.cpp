// The track's listeners of crashes and loads, and the crash notices.
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tGamePlayListener.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "Source/gameplay/track/tWorldNotices.h"

namespace {

template <typename Listener>
bool addOnce(kz::List<Listener*>& listeners, Listener* listener)
{
    if (listener == nullptr || listeners.contains(listener))
        return false;
    listeners.pushBack(listener);
    return true;
}

} // namespace

bool Track::addCrashListener(IGamePlayListener* listener)
{
    return addOnce(m_crashListeners, listener);
}

bool Track::addLoadListener(ITrackLoadListener* listener)
{
    return addOnce(m_loadListeners, listener);
}

// The listeners are told from a copy of the list, so that one may register another meanwhile.
void Track::notifyCrash()
{
    const kz::List<IGamePlayListener*> listeners(m_crashListeners);
    for (IGamePlayListener* listener : listeners)
        listener->onBailoutCrash();
    if (m_gameType != GameTypeGlobalMultiplayer)
        queueCrashInfoMenuCall();
    m_crashReported = 1;
}

void Track::notifyCrashAt(Bike* bike)
{
    const kz::Vector3<float> head = bikeHeadPosition(bike);
    const kz::List<IGamePlayListener*> listeners(m_crashListeners);
    for (IGamePlayListener* listener : listeners)
        listener->onCrash(head);
    if (m_gameType != GameTypeGlobalMultiplayer)
        queueCrashInfoMenuCall();
    m_crashReported = 1;
}

void Track::queueCrashInfoMenuCall()
{
    worldNotices().showCrashInfo();
}

// The position of the bike's "Head" part; the origin without a bike.
kz::Vector3<float> Track::bikeHeadPosition(Bike* bike) const
{
    return bike != nullptr ? bike->getHeadPosition() : kz::Vector3<float>();
}
