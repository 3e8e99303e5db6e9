#pragma once

namespace kz {

// Base of the process-wide services, reached through one instance pointer per class. The pointer
// is set during start-up, before other threads use the service, and cleared at shut-down.
template <typename T>
class Singleton {
public:
    virtual ~Singleton() = default;

    // Allocates and constructs T and stores it as the instance; an instance already stored is
    // replaced, not deleted.
    static T* createInstance()
    {
        T* instance = new T();
        m_instance = instance;
        return instance;
    }

    // Clears the instance before deleting it, so that the destructor of T no longer finds itself.
    static void destroyInstance()
    {
        T* instance = m_instance;
        m_instance = nullptr;
        delete instance;
    }

    static T* getInstance() { return m_instance; }
    static void setInstance(T* instance) { m_instance = instance; }

private:
    static inline T* m_instance = nullptr;
};

} // namespace kz
