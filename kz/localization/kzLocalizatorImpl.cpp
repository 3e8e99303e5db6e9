#include "kz/localization/kzLocalizatorImpl.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/localization/kzDefaultVariableStore.h"
#include "kz/system/kzLanguage.h"

#include <mutex>
#include <string>
#include <string_view>

namespace kz::localization {

using ReadLockScope = std::shared_lock<std::shared_mutex>;
using WriteLockScope = std::unique_lock<std::shared_mutex>;

LocalizatorImpl::LocalizatorImpl(int32_t language)
    : m_language(language), m_missingPrefix("unknown string")
{
    m_defaultStore = DefaultVariableStore::createInstance();
    m_variableStore = m_defaultStore;
}

LocalizatorImpl::~LocalizatorImpl()
{
    unload();
    // Another localizator may have made its own store the singleton since; only ours is deleted.
    if (DefaultVariableStore::getInstance() == m_defaultStore)
        DefaultVariableStore::destroyInstance();
    else
        delete m_defaultStore;
}

String* LocalizatorImpl::getEmptyText()
{
    static String s_empty;
    return &s_empty;
}

bool LocalizatorImpl::reserved(int32_t, int32_t, void*, void*) { return false; }

bool LocalizatorImpl::setLanguage(int32_t language, int32_t)
{
    unload();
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
    StaticString<128> path(m_basePath);
    path.append(system::getLanguageNameText(m_language));
    path.append("/");
    path.append(file);
    return String(path);
}

bool LocalizatorImpl::addLanguageFile(const String& file)
{
    m_files.pushBack(file);
    return loadLanguageFile(buildPath(file), kEncodingDetect);
}

void LocalizatorImpl::unload()
{
    WriteLockScope write(m_lock);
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
}

bool LocalizatorImpl::addString(const StringBase& id, String* text)
{
    if (!text)
        return false;
    WriteLockScope write(m_lock);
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
    if (text != empty) {
        text->replace("\\n", "\n");
        text->replace("\\t", "\t");
        text->replace("\\r", "");
    }

    const uint32_t key = id.hash();
    String** slot = m_table->findValue(key);
    if (!slot) {
        if (m_table->insert(key, text))
            return true;
        if (text != empty)
            delete text;
        return false;
    }

    KZ_LOG_INFO("Localizator: Replacing old string: %s\n", id.getData());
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
    const uint32_t key = hashString(id);
    {
        ReadLockScope read(m_lock);
        if (!m_table)
            return m_missingPrefix;
        String* const* found = m_table->findValue(key);
        if (found && *found)
            return **found;
    }

    // Another thread may have inserted the placeholder, or unloaded, between the two sides.
    WriteLockScope write(m_lock);
    if (!m_table)
        return m_missingPrefix;
    String** slot = m_table->findValue(key);
    if (slot && *slot)
        return **slot;
    String* placeholder = new String(m_missingPrefix);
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
    ReadLockScope read(m_lock);
    return m_table && m_table->findValue(key) != nullptr;
}

bool LocalizatorImpl::hasString(const char* id) { return contains(id); }

bool LocalizatorImpl::hasString(const StringBase& id) { return contains(id.getData()); }

int LocalizatorImpl::getStringCount()
{
    ReadLockScope read(m_lock);
    return m_table ? m_table->getCount() : 0;
}

String LocalizatorImpl::formatString(const StringBase& id, const String& first, const String& second)
{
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
