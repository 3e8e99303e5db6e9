#include "kz/swf/builtin_tables.h"

#include "kz/swf/as_object.h"

#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gameswf {

void install_standard_builtins();

namespace {

using method_map = std::map<std::string, as_c_function_ptr, std::less<>>;

struct tables_state {
    std::mutex mutex;
    int players = 0;
    std::unique_ptr<method_map[]> tables;
    // Per kind, bit n set when a name of n bytes (n < 64; bit 63 for longer) is in the table:
    // most member names are no builtin's, and this answers most of those misses.
    uint64_t lengths[BUILTIN_KIND_COUNT] = {};
    std::vector<builtin_tables::installer> installers;
    bool installing = false;
};

uint64_t length_bit(size_t length)
{
    return uint64_t{1} << std::min<size_t>(length, 63);
}

tables_state& builtin_state()
{
    static tables_state* s = new tables_state();
    return *s;
}

} // namespace

void builtin_tables::register_installer(installer fn)
{
    tables_state& s = builtin_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (fn != nullptr && std::find(s.installers.begin(), s.installers.end(), fn) == s.installers.end())
        s.installers.push_back(fn);
}

void builtin_tables::add(builtin_kind kind, std::string_view name, as_c_function_ptr function)
{
    tables_state& s = builtin_state();
    // Readers do not lock: the tables change only while they are made, before any movie runs.
    if (!s.installing) {
        KZ_LOG_ERROR("builtin method '%.*s' refused: add builtins from an installer\n", static_cast<int>(name.size()), name.data());
        return;
    }
    if (kind < 0 || kind >= BUILTIN_KIND_COUNT || function == nullptr)
        return;
    s.tables[kind][fold_name(name)] = function;
    s.lengths[kind] |= length_bit(name.size());
}

as_c_function_ptr builtin_tables::find(builtin_kind kind, std::string_view name)
{
    // Filled when the first player is made and read-only while players live.
    tables_state& s = builtin_state();
    if (!s.tables || kind < 0 || kind >= BUILTIN_KIND_COUNT)
        return nullptr;
    const method_map& table = s.tables[kind];
    if ((s.lengths[kind] & length_bit(name.size())) == 0)
        return nullptr;
    const auto it = table.find(folded_name(name).view());
    return it == table.end() ? nullptr : it->second;
}

bool builtin_tables::alive()
{
    return static_cast<bool>(builtin_state().tables);
}

void builtin_tables::acquire()
{
    tables_state& s = builtin_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.players++ > 0)
        return;
    s.tables = std::make_unique<method_map[]>(BUILTIN_KIND_COUNT);
    s.installing = true;
    install_standard_builtins();
    for (installer fn : s.installers)
        fn();
    s.installing = false;
}

void builtin_tables::release()
{
    tables_state& s = builtin_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.players == 0) {
        s.tables.reset();
        std::fill(std::begin(s.lengths), std::end(s.lengths), 0);
    }
}

} // namespace gameswf
