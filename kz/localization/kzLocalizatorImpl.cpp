/*
 * Holds the texts of one language in a table keyed by id hash and answers most lookups without a
 * lock. Writers change the table under the write lock and mark the published copy stale; the next
 * lookup then takes the lock, publishes a fresh copy and searches the table itself. Later lookups
 * read that copy while naming it in a reader slot, and a replaced copy is deleted only when no
 * slot names it. Copies share the String objects with the table, which owns them until unload.
 */
#include "kz/localization/kzLocalizatorImpl.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/localization/kzDefaultVariableStore.h"
#include "kz/localization/kzReaderSlots.h"
#include "kz/system/kzLanguage.h"

#include <mutex>
#include <string>
#include <string_view>

namespace kz::localization {

using WriteLockScope = std::lock_guard<std::mutex>;

LocalizatorImpl::LocalizatorImpl(int32_t language)
    : m_language(language), m_missingPrefix(kMissingTextPrefix)
{
    // The own store is remembered separately, because setVariableStore may point m_variableStore
    // at one that the destructor must not delete.
    m_defaultStore = DefaultVariableStore::createInstance();
    m_variableStore = m_defaultStore;
}

LocalizatorImpl::~LocalizatorImpl()
{
    unload();
    // These copies are deleted without asking the reader slots, so no thread may still be looking
    // up texts when the localizator is destroyed.
    for (const Table* copy : m_retired)
        delete copy;
    // Another localizator may have made its own store the singleton since; only ours is deleted.
    if (DefaultVariableStore::getInstance() == m_defaultStore)
        DefaultVariableStore::destroyInstance();
    else
        delete m_defaultStore;
}

String* LocalizatorImpl::getEmptyText()
{
    // The address of this one object marks a shared empty text. Code that deletes a table's text
    // compares with it first, as it is not on the heap.
    static String s_empty;
    return &s_empty;
}

bool LocalizatorImpl::reserved(int32_t, int32_t, void*, void*) { return false; }

bool LocalizatorImpl::setLanguage(int32_t language, int32_t)
{
    unload();
    // The language has to change before the loop, since buildPath takes the folder name from it. A
    // file that fails does not stop the ones after it; it only makes the result false.
    m_language = language;
    bool allLoaded = true;
    for (const String& file : m_files)
        if (!loadLanguageFile(buildPath(file), kEncodingDetect))
            allLoaded = false;
    return allLoaded;
}

bool LocalizatorImpl::setBasePath(const String& path)
{
    m_basePath = path;
    return true;
}

int32_t LocalizatorImpl::getLanguage() { return m_language; }

void LocalizatorImpl::setVariableStore(VariableStore* store) { m_variableStore = store; }

String LocalizatorImpl::getLanguageName() { return system::getLanguageName(m_language); }

String LocalizatorImpl::buildPath(const StringBase& file) const
{
    // No separator is added after the base path, so it must bring its own: "texts/" and "ui.txt"
    // give "texts/", the language's name, then "/ui.txt".
    StaticString<128> path(m_basePath);
    path.append(system::getLanguageNameText(m_language));
    path.append("/");
    path.append(file);
    return String(path);
}

bool LocalizatorImpl::addLanguageFile(const String& file)
{
    // The name is kept even when loading fails, so that setLanguage tries the file again for the
    // next language.
    m_files.pushBack(file);
    return loadLanguageFile(buildPath(file), kEncodingDetect);
}

void LocalizatorImpl::unload()
{
    WriteLockScope write(m_writeLock);
    unloadLocked();
}

void LocalizatorImpl::unloadLocked()
{
    if (!m_table)
        return;
    String* empty = getEmptyText();
    m_table->forEach([empty](const uint32_t&, String*& text) {
        if (text != empty)
            delete text;
        text = nullptr;
    });
    delete m_table;
    m_table = nullptr;
    // With nothing published and the stale flag cleared, lookups learn without the lock that there
    // is no table.
    replacePublished(nullptr);
    m_stale.store(false, std::memory_order_release);
}

void LocalizatorImpl::replacePublished(const Table* copy)
{
    // Call with the write lock held; it also guards m_retired. The sequentially consistent order
    // pairs with findPublished: a reader whose second load still gives the old copy has filled its
    // slot before this exchange, so the check below finds it.
    const Table* old = m_published.exchange(copy, std::memory_order_seq_cst);
    if (old != nullptr)
        m_retired.pushBack(old);
    // A reader names its copy in its slot before it checks that the copy is still the published
    // one; a copy no slot names now can no longer be reached.
    DynamicArray<const Table*> stillRead;
    for (const Table* retired : m_retired) {
        if (ReaderSlots::isRead(retired))
            stillRead.pushBack(retired);
        else
            delete retired;
    }
    m_retired.clear();
    for (const Table* retired : stillRead)
        m_retired.pushBack(retired);
}

String* LocalizatorImpl::findPublished(uint32_t key, bool& noTable)
{
    noTable = false;
    std::atomic<const void*>* slot = ReaderSlots::mine();
    // Returning null with noTable still false sends the caller to the locked path, which works for
    // a thread without a slot and also renews a stale copy.
    if (slot == nullptr || m_stale.load(std::memory_order_acquire))
        return nullptr;
    const Table* table = m_published.load(std::memory_order_seq_cst);
    for (;;) {
        // The slot is filled first and the pointer read again after it, because a writer could
        // have replaced and deleted the copy between the first load and this store. If the pointer
        // has changed, the loop moves on to the newer copy.
        slot->store(table, std::memory_order_seq_cst);
        const Table* again = m_published.load(std::memory_order_seq_cst);
        if (again == table)
            break;
        table = again;
    }
    String* text = nullptr;
    if (table == nullptr) {
        noTable = true;
    } else if (String* const* found = table->findValue(key)) {
        text = *found;
    }
    // The copy may be deleted once the slot is cleared, so nothing of it is touched after this.
    // The text stays valid, as it belongs to the table and not to the copy.
    slot->store(nullptr, std::memory_order_release);
    return text;
}

void LocalizatorImpl::publishLocked()
{
    // Several lookups may have seen the stale flag and queued for the lock; the first one
    // publishes and the others stop here, so the table is copied once.
    if (!m_stale.load(std::memory_order_relaxed))
        return;
    replacePublished(m_table != nullptr ? new Table(*m_table) : nullptr);
    // The flag is cleared after the exchange, so a reader that sees it cleared also sees the new
    // copy.
    m_stale.store(false, std::memory_order_release);
}

// Takes over the text whatever the result: it is stored, copied into the existing entry and
// deleted, or deleted when the insert fails. The caller must not use or delete it afterwards.
bool LocalizatorImpl::addString(const StringBase& id, String* text)
{
    if (!text)
        return false;
    WriteLockScope write(m_writeLock);
    return addStringLocked(id, text);
}

bool LocalizatorImpl::addStringLocked(const StringBase& id, String* text)
{
    if (!text)
        return false;
    if (!m_table) {
        m_table = new Table(4);
        m_table->setGrows(true);
    }
    String* empty = getEmptyText();
    // Turns the two-character escapes of the source text into real characters. An escaped carriage
    // return is dropped, so "a\r\nb" becomes two lines separated by a single newline.
    if (text != empty) {
        text->replace("\\n", "\n");
        text->replace("\\t", "\t");
        text->replace("\\r", "");
    }

    // Only the hash is kept, so two ids with the same hash share one entry and the later text
    // replaces the earlier.
    const uint32_t key = id.hash();
    m_stale.store(true, std::memory_order_release);
    String** slot = m_table->findValue(key);
    if (!slot) {
        if (m_table->insert(key, text))
            return true;
        if (text != empty)
            delete text;
        return false;
    }

    KZ_LOG_INFO("Localizator: Replacing old string: %s\n", id.getData());
    // An existing text is overwritten in place rather than exchanged, since getString has handed
    // out references to that object and they must stay valid.
    if (*slot == nullptr || *slot == empty) {
        *slot = text;
    } else {
        (*slot)->assign(*text);
        if (text != empty)
            delete text;
    }
    return true;
}

const String& LocalizatorImpl::lookUp(const char* id)
{
    if (!id)
        id = "";
    // This has to give the same key as StringBase::hash, under which addStringLocked stores the
    // text.
    const uint32_t key = hashString(id);
    bool noTable = false;
    if (String* text = findPublished(key, noTable))
        return *text;
    if (noTable)
        return m_missingPrefix;
    WriteLockScope write(m_writeLock);
    // Publishing here lets the next lookup do without the lock. This one goes on in the table
    // itself, because placeholders may be missing from the copy.
    publishLocked();
    return lookUpLocked(id, key);
}

const String& LocalizatorImpl::lookUpLocked(const char* id, uint32_t key)
{
    if (!m_table)
        return m_missingPrefix;
    String** slot = m_table->findValue(key);
    if (slot && *slot)
        return **slot;
    // Placeholders go into the table but leave the published copy as it is: ids without a text
    // are rare, and each would otherwise cost a copy of the whole table.
    String* placeholder = new String(m_missingPrefix);
    // An unknown id "ABC" yields "unknown string[ABC]". The placeholder is stored because the
    // caller gets a reference, and repeated lookups of the id then reuse it.
    placeholder->append("[");
    placeholder->append(id);
    placeholder->append("]");
    if (slot) {
        *slot = placeholder;
    } else if (!m_table->insert(key, placeholder)) {
        delete placeholder;
        return m_missingPrefix;
    }
    return *placeholder;
}

const String& LocalizatorImpl::getString(const char* id) { return lookUp(id); }

const String& LocalizatorImpl::getString(const StringBase& id) { return lookUp(id.getData()); }

bool LocalizatorImpl::contains(const char* id)
{
    const uint32_t key = hashString(id ? id : "");
    bool noTable = false;
    if (findPublished(key, noTable) != nullptr)
        return true;
    if (noTable)
        return false;
    // Placeholders, and entries without a text, are only found in the table itself.
    WriteLockScope write(m_writeLock);
    return m_table && m_table->findValue(key) != nullptr;
}

bool LocalizatorImpl::hasString(const char* id) { return contains(id); }

bool LocalizatorImpl::hasString(const StringBase& id) { return contains(id.getData()); }

int LocalizatorImpl::getStringCount()
{
    WriteLockScope write(m_writeLock);
    // Placeholders made by earlier lookups are counted too.
    return m_table ? m_table->getCount() : 0;
}

String LocalizatorImpl::formatString(const StringBase& id, const String& first, const String& second)
{
    // Works on a copy, as the table's text is shared by all callers. Variables are expanded last,
    // so a "{name}" inside an argument is expanded as well.
    String text(getString(id));
    text.replace(StaticString<4>("%1"), first);
    text.replace(StaticString<4>("%2"), second);
    return expandVariables(text);
}

String LocalizatorImpl::formatString(const StringBase& id, const String& first)
{
    String text(getString(id));
    text.replace(StaticString<4>("%1"), first);
    return expandVariables(text);
}

String LocalizatorImpl::getExpandedString(const StringBase& id) { return expandVariables(getString(id)); }

String LocalizatorImpl::expandVariables(const StringBase& text)
{
    if (!m_variableStore)
        return String(text);
    const std::string_view in(text.getData(), text.getLength());
    std::string out;
    out.reserve(in.size());
    size_t at = 0;
    while (at < in.size()) {
        const size_t open = in.find('{', at);
        if (open == std::string_view::npos) {
            out.append(in.substr(at));
            break;
        }
        // For "Hi {name}!" this copies "Hi "; the braces are at 3 and 8, the name is the four
        // characters from 4, and the scan resumes at 9 with "!". Only the input is scanned, so
        // braces inside a value are not expanded again.
        out.append(in.substr(at, open - at));
        const size_t close = in.find('}', open + 1);
        // An unclosed reference drops the rest of the text.
        if (close == std::string_view::npos)
            break;
        const String name(std::string(in.substr(open + 1, close - open - 1)).c_str());
        const String& value = m_variableStore->getVariable(name);
        out.append(value.getData(), value.getLength());
        at = close + 1;
    }
    return String(out.c_str());
}

} // namespace kz::localization
