#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kz {
class BaseObject;
}

// The names by which the menus refer to the track's objects: a small decimal number per object,
// handed out on first use and never handed out again. No address ever leaves for the menus; a
// text that comes back is looked up here and names an object only while the track holds it.
// The track drops an object's handle when it removes or deletes it and every handle when it is
// cleared. Any thread: the sheet is exported off the main thread while the track removes objects.
class ObjectHandleTable {
public:
    // The handle that never names anything.
    static constexpr uint32_t kNone = 0;

    ObjectHandleTable() = default;
    ObjectHandleTable(const ObjectHandleTable&) = delete;
    ObjectHandleTable& operator=(const ObjectHandleTable&) = delete;

    // The object's handle, made on first use; kNone for null.
    uint32_t handleOf(kz::BaseObject* object);
    // handleOf as the menus receive it: decimal text ("0" for null).
    std::string handleText(kz::BaseObject* object);
    // The object of the handle, or null for one that names nothing (never made, or dropped).
    kz::BaseObject* resolve(uint32_t handle) const;
    // The object of a handle's decimal text; null for anything but plain digits naming a live
    // handle (signs, spaces, hex, overlong or empty texts included).
    kz::BaseObject* resolveText(const char* text) const;

    // The object left the track: its handle names nothing from now on.
    void forget(kz::BaseObject* object);
    // Every handle names nothing from now on (handles are not reused).
    void clear();
    int getCount() const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<kz::BaseObject*, uint32_t> m_handles;
    std::unordered_map<uint32_t, kz::BaseObject*> m_objects;
    uint32_t m_lastHandle = kNone;
};
