#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/UserInterface/tMenuValues.h"
#include "kz/base/kzString.h"

#include <atomic>
#include <cstdint>

namespace gameswf {
class as_array;
}

// A call of a menu movie's function by path with its values, made when its row runs; refused
// with "Lost" while the menus are not ready.
class DOFlashCallBack : public DelayedOperation {
public:
    using Value = gameswf::as_value;

    explicit DOFlashCallBack(const char* path);
    DOFlashCallBack(const char* path, const Value& a0);
    DOFlashCallBack(const char* path, const Value& a0, const Value& a1);
    DOFlashCallBack(const char* path, const Value& a0, const Value& a1, const Value& a2);
    DOFlashCallBack(const char* path, const Value& a0, const Value& a1, const Value& a2, int32_t frames);
    DOFlashCallBack(const char* path, const Value& a0, const Value& a1, const Value& a2, const Value& a3);
    DOFlashCallBack(const char* path, const MenuValueArray& arguments);
    // The elements of a script array.
    DOFlashCallBack(const char* path, const gameswf::as_array& array);

    ~DOFlashCallBack() override;

    void run() override;

    // Calls made and not yet run or dropped: their values belong to the menu player.
    static int32_t getLiveCount() { return s_liveCount.load(std::memory_order_acquire); }

    kz::StaticString<64> m_path;
    MenuValueArray m_arguments;

protected:
    void add(const Value& value) { appendMenuValue(m_arguments, value); }

private:
    static std::atomic<int32_t> s_liveCount;
    // Counts every constructor once.
    struct Counted {
        Counted() { s_liveCount.fetch_add(1, std::memory_order_acq_rel); }
    } m_counted;
};
