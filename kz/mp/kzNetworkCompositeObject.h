#pragma once

#include "kz/base/kzVector3.h"
#include "kz/mp/kzLocalObject.h"
#include "kz/mp/kzObjectCollection.h"
#include "kz/mp/kzRemoteObject.h"
#include "kz/mp/kzStateQuantizers.h"

namespace kz::mp {

// An object made of a root state and member objects whose states travel quantised and relative to
// the root. T is LocalObject or RemoteObject; the members are of the same kind.
template <typename T>
class NetworkCompositeObject : public T, public ObjectCollection<T*> {
public:
    using Members = ObjectCollection<T*>;

    explicit NetworkCompositeObject(uint32_t type);
    // Releases the lists; members are destroyed by reset (or by the local and remote composites
    // that own them).
    ~NetworkCompositeObject() override;

    // Sets up the quantisers for the range, initialises every member, then the object itself.
    void init(uint32_t tick) override;
    // Resets and drops every member, then clears the object's own state.
    void reset() override;

    Members& getMembers() { return *this; }
    const Members& getMembers() const { return *this; }
    T* getMember(int index) const { return (*this)[index]; }
    int getMemberCount() const { return this->getCount(); }
    // The member takes the next member id and joins the list (owned by the composite when local).
    void addMember(T* member);

    const Vector3<float>& getRange() const { return m_range; }
    void setRange(const Vector3<float>& range) { m_range = range; }
    const StateQuantizers& getQuantizers() const { return m_quantizers; }
    uint32_t getNextMemberId() const { return m_nextMemberId; }
    const ObjectCollection<T*>& getDueMembers() const { return m_dueMembers; }

protected:
    // Gives up the members at reset: the composite's own members are reset and destroyed.
    virtual void releaseMembers();

    uint32_t m_nextMemberId = 0;
    Vector3<float> m_range;
    StateQuantizers m_quantizers;
    ObjectCollection<T*> m_dueMembers;
};

extern template class NetworkCompositeObject<LocalObject>;
extern template class NetworkCompositeObject<RemoteObject>;

} // namespace kz::mp
