#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

#include <atomic>

namespace Vexmar {

// Base of every shared SDK object: an intrusive count that starts at 1. The last Release deletes
// the object.
class RefCountedObject : public RootObject {
public:
    RefCountedObject() = default;
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    virtual ~RefCountedObject();
    virtual RefCountedObject* AddRef();
    // Answers the count left; the object is gone when that is 0.
    virtual qInt32 Release();

    qInt32 GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    std::atomic<qInt32> m_refCount{1};
};

} // namespace Vexmar
