#pragma once

#include "kz/base/kzReferenceCounted.h"

#include <cstddef>
#include <utility>

namespace kz {

// The construction rule for counted classes: a new object holds its creator's reference.
// kz::ReferenceCounted starts the count at 0 and every concrete counted class takes that first
// reference in its constructor, so the count is 1 once the object is made; the creator hands it
// to a Ref with Ref::adopt() (or gives it back with release()) and never adds one of its own.
//
// An owning pointer to a counted object: holds one reference for as long as it points at the
// object. adopt() takes over the creator's reference of a new object; a pointer given to the
// constructor gets a reference of its own; a copy adds one, a move hands it on, reset() and the
// destructor give it back.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* object) : m_object(object)
    {
        if (m_object != nullptr)
            m_object->addRef();
    }
    Ref(const Ref& other) : Ref(other.m_object) {}
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <typename U>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get()))
    {
    }
    template <typename U>
    Ref(Ref<U>&& other) noexcept : m_object(other.detach())
    {
    }
    ~Ref() { reset(); }

    Ref& operator=(Ref other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes over the reference a new object holds for its creator.
    static Ref adopt(T* object)
    {
        Ref ref;
        ref.m_object = object;
        return ref;
    }

    void reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            object->release();
    }
    // Hands the reference to the caller, who now gives it back.
    T* detach() { return std::exchange(m_object, nullptr); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    friend bool operator==(const Ref& ref, const T* object) { return ref.m_object == object; }

private:
    T* m_object = nullptr;
};

// A new counted object, held.
template <typename T, typename... Args>
Ref<T> makeRef(Args&&... args)
{
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace kz
