/*
 * Keeps an open-addressed hash table from menu function names to a handler and a row, and turns
 * calls from the Flash menus into queued operations. Registration binds every name to the same
 * native trampoline and stores its handler and row in one shared registry. When a menu calls such
 * a name, the trampoline looks up its row and queues a DOMenuCall with the name and arguments; the
 * handler isn't called here.
 */
#include "Source/UserInterface/tMenuFunctionRegistry.h"

#include "Source/DelayedOperation/tDOMenuCall.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashLookup2.h"
#include "kz/base/kzLogSink.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/fn_call.h"

namespace {

// Doubles from 4 (4, 8, 16, ...); sizes must stay powers of two because probing wraps with
// capacity - 1 as a mask.
uint32_t registrySizeAt(uint32_t index)
{
    return 4u << index;
}

} // namespace

const gameswf::as_value& MenuCallArguments::get(uint32_t index) const
{
    // Static, so the reference returned for an index past the end stays valid after the call.
    static const gameswf::as_value undefined;
    return index < count ? values[index] : undefined;
}

MenuFunctionRegistry::MenuFunctionRegistry() : m_emptyCount(registrySizeAt(0)), m_capacity(registrySizeAt(0))
{
    m_entries = new MenuFunctionEntry[m_capacity];
}

MenuFunctionRegistry::~MenuFunctionRegistry()
{
    delete[] m_entries;
}

uint32_t MenuFunctionRegistry::hashName(const char* name, uint32_t length)
{
    return kz::hashLookup2(name, length, kHashSeed);
}

// Returns the slot holding the name or, if absent, the first empty slot on its path. Deleted slots
// are stepped over, since the name may lie beyond them. The loop needs a match or an empty slot to
// end.
uint32_t MenuFunctionRegistry::probe(const kz::String& name) const
{
    const uint32_t mask = m_capacity - 1;
    uint32_t index = hashName(name.getData(), name.getLength()) & mask;
    for (;;) {
        const MenuFunctionEntry& entry = m_entries[index];
        const bool passes = entry.state == MenuFunctionEntry::kDeleted ||
                            (entry.state == MenuFunctionEntry::kUsed && !entry.name.equals(name));
        if (!passes)
            return index;
        index = (index + 1) & mask;
    }
}

void MenuFunctionRegistry::grow()
{
    MenuFunctionEntry* old = m_entries;
    const uint32_t oldCapacity = m_capacity;
    ++m_sizeIndex;
    m_capacity = registrySizeAt(m_sizeIndex);
    m_entries = new MenuFunctionEntry[m_capacity];
    // Reset before the loop because each insert counts its entry again; deleted slots are not
    // carried over.
    m_usedCount = 0;
    m_emptyCount = m_capacity;
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i].state == MenuFunctionEntry::kUsed)
            insert(old[i].name, old[i].handler, old[i].row);
    delete[] old;
}

bool MenuFunctionRegistry::insert(const kz::String& name, DelayedMenuHandler handler, int32_t row)
{
    // Deleted slots count as occupied. With capacity 4, two occupied slots give 2 + 1 + 1 = 4, so
    // the third insert grows the table to 8 first.
    const uint32_t occupied = m_capacity - m_emptyCount;
    if (occupied + occupied / 2 + 1 >= m_capacity && m_sizeIndex + 1 < kSizeCount)
        grow();
    // Unlike find, insertion stops at the first deleted slot as well.
    const uint32_t mask = m_capacity - 1;
    uint32_t index = hashName(name.getData(), name.getLength()) & mask;
    while (m_entries[index].state == MenuFunctionEntry::kUsed && !m_entries[index].name.equals(name))
        index = (index + 1) & mask;
    MenuFunctionEntry& entry = m_entries[index];
    const bool wasEmpty = entry.state == MenuFunctionEntry::kEmpty;
    entry.name = name;
    entry.handler = handler;
    entry.row = row;
    if (wasEmpty)
        --m_emptyCount;
    // Must run before the state is overwritten, so that replacing an existing name's handler and
    // row leaves the count alone.
    if (entry.state != MenuFunctionEntry::kUsed)
        ++m_usedCount;
    entry.state = MenuFunctionEntry::kUsed;
    return wasEmpty;
}

uint32_t MenuFunctionRegistry::find(const kz::String& name) const
{
    return probe(name);
}

const MenuFunctionEntry* MenuFunctionRegistry::findEntry(const kz::String& name) const
{
    // The pointer is into the table's array, so an insert that grows the table invalidates it.
    const MenuFunctionEntry& entry = m_entries[probe(name)];
    return entry.state == MenuFunctionEntry::kUsed ? &entry : nullptr;
}

MenuFunctionRegistry& getMenuFunctionRegistry()
{
    static MenuFunctionRegistry registry;
    return registry;
}

void menuCallTrampoline(const gameswf::fn_call& call)
{
    std::vector<gameswf::as_value> arguments;
    for (int i = 0; i < call.nargs; ++i)
        appendMenuValue(arguments, call.arg(i));
    // One trampoline serves all names, so the called name is read from the top of the
    // environment's stack.
    const kz::String name(call.env != nullptr ? call.env->top(0).to_string().c_str() : "");
    const MenuFunctionEntry* entry = getMenuFunctionRegistry().findEntry(name);
    // A name outside the registry still queues on row 0: its run logs it and does nothing.
    const int32_t row = entry != nullptr ? entry->row : 0;
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
        KZ_LOG_WARNING("No delayed-operation queue for the menu call %s\n", name.getData());
        return;
    }
    game->m_pDelayedOperationQueue->queueOperation(new DOMenuCall(name, std::move(arguments)), row, 0);
}

void registerDelayedMenuFunction(kz::FlashMenuHost* host, const char* name, DelayedMenuHandler handler, int32_t row)
{
    (void)host;
    kz::FlashMenuHost::registerNativeFunction(name, menuCallTrampoline);
    getMenuFunctionRegistry().insert(kz::String(name), handler, row);
}
