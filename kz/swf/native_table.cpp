/*
 * Publishes the process-wide table of natives as a map that is not changed once it is visible. A
 * writer holds the write mutex, copies the current map, edits the copy and hands it to swap_in. A
 * reader holds the swap mutex just long enough to copy the pointer, then searches its snapshot
 * unlocked. Where both mutexes are needed, the write mutex is taken first.
 */
#include "kz/swf/native_table.h"

#include "kz/swf/as_object.h"

#include <atomic>
#include <mutex>

namespace gameswf {

namespace {

struct table_state {
    std::mutex write_mutex; // one writer at a time
    std::mutex swap_mutex;  // held only to copy or swap the pointer
    std::shared_ptr<const native_table::map> current = std::make_shared<native_table::map>();
    std::atomic<unsigned long long> version{0};
};

table_state& native_state()
{
    // Never destroyed: natives may be looked up while other statics are torn down.
    static table_state* s = new table_state();
    return *s;
}

void swap_in(const std::shared_ptr<const native_table::map>& next)
{
    table_state& s = native_state();
    std::lock_guard<std::mutex> swap(s.swap_mutex);
    // Readers that hold the previous map keep it alive through their own shared pointer.
    s.current = next;
    s.version.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

std::shared_ptr<const native_table::map> native_table::snapshot()
{
    table_state& s = native_state();
    std::lock_guard<std::mutex> swap(s.swap_mutex);
    return s.current;
}

void native_table::add(std::string_view name, as_c_function_ptr function)
{
    if (function == nullptr)
        return;
    table_state& s = native_state();
    std::lock_guard<std::mutex> write(s.write_mutex);
    // The write mutex is already held here, so no other writer can publish between this snapshot
    // and the swap; otherwise one of two simultaneous adds would be lost.
    const std::shared_ptr<const map> now = snapshot();
    const std::string key = fold_name(name);
    const auto it = now->find(key);
    if (it != now->end() && it->second == function)
        return;
    auto next = std::make_shared<map>(*now);
    (*next)[key] = function;
    swap_in(next);
}

void native_table::remove(std::string_view name)
{
    table_state& s = native_state();
    std::lock_guard<std::mutex> write(s.write_mutex);
    const std::shared_ptr<const map> now = snapshot();
    const std::string key = fold_name(name);
    if (now->find(key) == now->end())
        return;
    auto next = std::make_shared<map>(*now);
    next->erase(key);
    swap_in(next);
}

as_c_function_ptr native_table::find(std::string_view name)
{
    const std::shared_ptr<const map> now = snapshot();
    if (now->empty())
        return nullptr;
    const auto it = now->find(folded_name(name).view());
    // A missing name and an empty table both give null, which add never stores.
    return it == now->end() ? nullptr : it->second;
}

unsigned long long native_table::version()
{
    return native_state().version.load(std::memory_order_relaxed);
}

} // namespace gameswf
