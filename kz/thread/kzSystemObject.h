#pragma once

#include <cstdint>

namespace kz::system {

// A waitable operating-system object is a file descriptor.
using SystemHandle = int;
constexpr SystemHandle kInvalidSystemHandle = -1;

// Base of every waitable object an engine thread waits on. A thread keeps its objects in a table
// and waits on their handles together; when a handle is signalled the waiting thread calls that
// object's onSignal. The base never closes the handle: each kind closes its own.
class SystemObject {
public:
    enum Kind : int32_t {
        KindSocketEvent = 1,
        KindWaitableTimer = 3,
        KindSemaphore = 5,
    };

    // An index of -1 marks the object for removal at its table's next rebuild.
    static constexpr int32_t kIndexRemoved = -1;

    SystemObject(int32_t kind, SystemHandle handle);
    // Virtual so that deleting a kind through this base is sound.
    virtual ~SystemObject();

    virtual void onSignal();
    // Called by the table's rebuild on the waiting thread once it has dropped the object (and
    // closed its handle): from then on nothing refers to the object, which may delete itself.
    virtual void onRemoved() {}

    SystemHandle getHandle() const { return m_handle; }
    void setHandle(SystemHandle handle) { m_handle = handle; }
    int32_t getKind() const { return m_kind; }
    int32_t getIndex() const { return m_index; }
    void setIndex(int32_t index) { m_index = index; }

protected:
    SystemHandle m_handle;
    int32_t m_kind;
    int32_t m_index;
};

} // namespace kz::system
