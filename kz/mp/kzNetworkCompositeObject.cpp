/*
 * Manages the member list that local and remote composites share: numbering, initialisation and
 * teardown. The range has to be set before init, which sets up the quantisers from it, and members
 * have to be added before init to be initialised with the composite.
 */
#include "kz/mp/kzNetworkCompositeObject.h"

#include "kz/base/kzLogSink.h"

namespace kz::mp {

template <typename T>
NetworkCompositeObject<T>::NetworkCompositeObject(uint32_t type) : T(type)
{
}

template <typename T>
NetworkCompositeObject<T>::~NetworkCompositeObject() = default;

template <typename T>
void NetworkCompositeObject<T>::addMember(T* member)
{
    // Ids count up from 0 in the order of adding and start again at 0 after reset.
    member->setId(m_nextMemberId++);
    member->getSettings().setOption(NetworkObject::Settings::OptionExtrapolationCap, 10);
    this->add(member);
}

template <typename T>
void NetworkCompositeObject<T>::init(uint32_t tick)
{
    KZ_LOG_INFO("Composite network object <%u> initializing with bbox=(%.1f,%.1f,%.1f)\n", this->getId(),
                static_cast<double>(m_range.x), static_cast<double>(m_range.y), static_cast<double>(m_range.z));
    m_quantizers.setup(m_range);
    this->getSettings().setOption(NetworkObject::Settings::OptionExtrapolationCap, 60);
    for (T* member : getMembers())
        member->init(tick);
    T::init(tick);
}

template <typename T>
void NetworkCompositeObject<T>::releaseMembers()
{
    // Two passes, so every member is reset while all the others still exist. The list keeps the
    // deleted pointers afterwards, so the caller must clear it at once.
    for (T* member : getMembers())
        member->reset();
    for (T* member : getMembers())
        delete member;
}

template <typename T>
void NetworkCompositeObject<T>::reset()
{
    releaseMembers();
    this->clear();
    // The due list points at the same members, so it has to be emptied along with the member list.
    m_dueMembers.clear();
    m_nextMemberId = 0;
    T::reset();
}

// The template bodies are visible only in this file, so a composite of another kind needs its own
// line here and in the header.
template class NetworkCompositeObject<LocalObject>;
template class NetworkCompositeObject<RemoteObject>;

} // namespace kz::mp
