/*
 * Fills, prints and tracks changes of configuration objects whose members are reached through a
 * table of named keys. A schema is first built by chained calls that append keys, sub-sections and
 * lists; afterwards its operations are const and change just the owner object passed in. A name is
 * looked up in the class's own table and then in its parents' tables, the text is turned into a
 * number by a converter, an enumeration or plain parsing, and the result is stored in a holder
 * that records the change. Key tables and enumerations share one convention: index 0 is the "None"
 * entry and doubles as the answer for an unknown name.
 */
#include "kz/base/kzSettings.h"

#include "kz/base/kzLogSink.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kz {

namespace {

// Names and texts are short; these stay inline for every name the configuration uses.
using NameText = StaticString<128>;

// Appends rather than assigns, so a caller can put a prefix into out first, as
// SettingEnumeration::parse does.
void appendWithoutUnderscores(String& out, const StringBase& text)
{
    const char* data = text.getData();
    for (int i = 0; i < text.getLength(); ++i)
        if (data[i] != '_')
            out.append(data[i]);
}

// candidate followed by "s" equals text
bool equalsPlural(const StringBase& candidate, const StringBase& text)
{
    // The length test comes first because it keeps both the index and the memcmp in range:
    // candidate "option" has 6 characters, so text must have 7, with the "s" at index 6.
    const int length = candidate.getLength();
    return text.getLength() == length + 1 && text.getData()[length] == 's' &&
           std::memcmp(text.getData(), candidate.getData(), size_t(length)) == 0;
}

// Both arguments must already be in lower case; nothing is folded here. The plural is accepted on
// the name being looked up, not on the key, so a key "options" would not be found as "option".
bool keyMatches(const StringBase& lowerKey, const StringBase& lowerName)
{
    return lowerName.equals(lowerKey) || equalsPlural(lowerKey, lowerName);
}

// Used before a key name is put in front of an entry name or compared with a list name, since
// neither of those comparisons tolerates a plural on the key part.
String singularOf(const StringBase& name)
{
    return NameText(name).toSingular();
}

void appendSigned(String& out, int64_t value)
{
    // The 64-bit parameter lets int32 and uint32 values pass through unchanged. The longest
    // result, "-9223372036854775808", takes 20 characters plus the terminator.
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    out.append(text);
}

void appendReal(String& out, double value)
{
    char text[64];
    // to_chars gives the shortest text that reads back as the same double and ignores the locale,
    // which matches the from_chars call in Settings::parseReal. It writes no terminator, so one
    // byte of the buffer is held back for it.
    const std::to_chars_result result = std::to_chars(text, text + sizeof(text) - 1, value);
    *result.ptr = 0;
    out.append(text);
}

// The position of the flags word depends on the size of the value in front of it, so type must be
// the one the key was declared with. Callers dereference the result untested: value() and table()
// refuse members whose type would be None.
uint32_t* holderFlags(void* holder, SettingType type)
{
    switch (type) {
    case SettingType::Int32:
    case SettingType::UInt32:
        return &static_cast<SettingNumber*>(holder)->flags;
    case SettingType::Byte:
        return &static_cast<SettingByte*>(holder)->flags;
    case SettingType::Float64:
        return &static_cast<SettingReal*>(holder)->flags;
    case SettingType::Text:
        return &static_cast<SettingValue*>(holder)->flags;
    case SettingType::None:
        break;
    }
    return nullptr;
}

void appendHolder(String& out, const void* holder, SettingType type)
{
    switch (type) {
    case SettingType::Int32:
        appendSigned(out, static_cast<const SettingNumber*>(holder)->value);
        break;
    case SettingType::UInt32:
        // The holder keeps the bits as int32. Going through uint32_t before widening makes a
        // stored -1 print as 4294967295 instead of -1.
        appendSigned(out, static_cast<uint32_t>(static_cast<const SettingNumber*>(holder)->value));
        break;
    case SettingType::Byte:
        appendSigned(out, static_cast<const SettingByte*>(holder)->value);
        break;
    case SettingType::Float64:
        appendReal(out, static_cast<const SettingReal*>(holder)->value);
        break;
    case SettingType::Text:
        out.append(static_cast<const SettingValue*>(holder)->text);
        break;
    case SettingType::None:
        break;
    }
}

// Visits the holders of a table: the flags words with f(flags), or the holders with f(holder).
template <typename F>
void forEachTableHolder(void* table, SettingType type, F&& f)
{
    // SettingsSchema::table admits arrays of SettingValue or SettingNumber and nothing else, so a
    // type other than Text means number holders. A new element type needs its own branch here, or
    // the array would be walked with the wrong stride.
    if (type == SettingType::Text) {
        for (SettingValue& holder : *static_cast<SettingArray<SettingValue>*>(table))
            f(static_cast<void*>(&holder));
    } else {
        for (SettingNumber& holder : *static_cast<SettingArray<SettingNumber>*>(table))
            f(static_cast<void*>(&holder));
    }
}

// Entry 0 stands for "not found" in findKey. The callers below pass the length as a literal 2,
// which has to follow when an entry is added.
const char* const kDescKeys[] = {"SettingNone", "Desc"};
const char* const kOptionKeys[] = {"SettingNone", "Option"};
const char* const kParameterKeys[] = {"SettingNone", "Parameter"};

} // namespace

// ------------------------------------------------------------------------------------------------
// SettingEnumeration

SettingEnumeration::SettingEnumeration(const SettingEnumText& text) : m_prefix(text.prefix), m_lowerPrefix(text.prefix)
{
    // Splits the stringized enumerator list. A name's index is its position in the list, which
    // equals the C++ enumerator as long as the enumerators have no explicit values.
    m_lowerPrefix.toLower();
    const char* p = text.names;
    while (*p != 0) {
        while (*p == ' ' || *p == ',')
            ++p;
        const char* start = p;
        while (*p != 0 && *p != ',' && *p != ' ')
            ++p;
        // Separators at the end of the text leave an empty name here; the outer loop then sees the
        // terminator and stops.
        if (p == start)
            continue;
        NameText name;
        for (const char* c = start; c != p; ++c)
            name.append(*c);
        // Every name carries the prefix; a name without it is a typing error in a declaration.
        assert(std::strncmp(name.getData(), text.prefix, std::strlen(text.prefix)) == 0);
        // The two arrays run in parallel: the declared spelling is stored before the name is
        // lowered, so index i gives the printable name in one and the form parse compares in the
        // other.
        m_names.pushBack(String(name));
        name.toLower();
        m_lowerNames.pushBack(String(name));
    }
    // Entry 0 must be the "None" name because parse returns 0 for unknown text; a real entry in
    // that place could not be told from a failure.
    assert(m_names.getCount() > 0 && m_names[0] == (m_prefix + "None"));
}

const char* SettingEnumeration::getName(int index) const
{
    if (index < 0 || index >= m_names.getCount())
        return "<invalid>";
    return m_names[index].getData();
}

int SettingEnumeration::parse(const StringBase& text) const
{
    // Three spellings are compared with each stored name. For "optionflushlatency", the text
    // "flush_latency" matches once the prefix is added and the underscore dropped, and
    // "option_flush_latency" matches through the bare form. The input is not lowered, so
    // "FlushLatency" fails; callers that want to accept capitals lower the text first.
    NameText withPrefix(m_lowerPrefix);
    appendWithoutUnderscores(withPrefix, text);
    NameText bare;
    appendWithoutUnderscores(bare, text);
    for (int i = 0; i < m_lowerNames.getCount(); ++i) {
        const String& name = m_lowerNames[i];
        // The first matching index wins, so when two names could accept the same text the one
        // declared earlier is returned.
        if (name.equals(text) || name.equals(withPrefix) || name.equals(bare))
            return i;
        if (equalsPlural(name, text) || equalsPlural(name, withPrefix) || equalsPlural(name, bare))
            return i;
    }
    return 0;
}

// ------------------------------------------------------------------------------------------------
// Settings

int Settings::findKey(const char* const* keys, int count, const StringBase& name)
{
    // Lowers both sides before keyMatches. Finding entry 0 itself and finding nothing give the
    // same result.
    NameText lowerName(name);
    lowerName.toLower();
    for (int i = 0; i < count; ++i) {
        NameText lowerKey(keys[i]);
        lowerKey.toLower();
        if (keyMatches(lowerKey, lowerName))
            return i;
    }
    return 0;
}

int Settings::findDescKey(const StringBase& name) { return findKey(kDescKeys, 2, name); }
int Settings::findOptionKey(const StringBase& name) { return findKey(kOptionKeys, 2, name); }
int Settings::findParameterKey(const StringBase& name) { return findKey(kParameterKeys, 2, name); }

double Settings::parseReal(const char* text)
{
    if (text == nullptr)
        return 0.0;
    const char* end = text + std::strlen(text);
    // A leading "+" is accepted as kz::parseInt accepts it; the number itself must not be signed
    // again after it.
    const char* begin = (text[0] == '+' && text[1] != '-') ? text + 1 : text;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    // Each test sends a different text to the integer fallback: a lone "+" leaves nothing to read,
    // "1e999" is out of range, "1.5x" stops before the end, and "inf" is read successfully but is
    // not finite.
    if (begin != end && result.ec == std::errc() && result.ptr == end && std::isfinite(value))
        return value;
    return parseInt(text);
}

// ------------------------------------------------------------------------------------------------
// SettingConverterRegistry

bool SettingConverterRegistry::registerConverter(const StringBase& name, SettingConverter converter)
{
    if (converter == nullptr) {
        KZ_LOG_WARNING("No converter given for '%s'\n", name.getData());
        return false;
    }
    // The map is keyed by an owned String, so the caller's name buffer need not outlive the call.
    return m_converters.insert(SettingConverterName{String(name)}, converter);
}

bool SettingConverterRegistry::hasConverter(const StringBase& name) const
{
    return m_converters.contains(SettingConverterName{String(name)});
}

SettingConverter SettingConverterRegistry::getConverter(const StringBase& name) const
{
    return m_converters.findValue(SettingConverterName{String(name)});
}

// ------------------------------------------------------------------------------------------------
// SettingsSchema: building

SettingsSchema::SettingsSchema(const SettingsSchema* parent) : m_parent(parent)
{
    // Puts "SettingNone" at index 0, so that every declared key has an index of at least 1. Its
    // role None and missing enumeration make a failed findKey harmless to pass on to findRole and
    // getEnumeration.
    Key none;
    none.name = "SettingNone";
    none.lowerName = "settingnone";
    m_keys.pushBack(none);
}

// Common end of the key declarations. Names are not checked for duplicates, and findKey returns
// the first match, so of two keys with one name in the same table the later one cannot be reached
// by name.
SettingsSchema& SettingsSchema::addKey(const char* name, SettingRole role, SettingType type,
                                       const SettingEnumText* enumeration, FieldAccess field)
{
    Key key;
    key.name = name;
    key.lowerName = name;
    key.lowerName.toLower();
    key.role = role;
    key.type = type;
    key.field = field;
    if (enumeration != nullptr) {
        m_enumerations.pushBack(SettingEnumeration(*enumeration));
        // The key keeps an index instead of a pointer because m_enumerations may move its storage
        // as more keys are added, and because a schema is copied out of the building chain; an
        // index stays right in both cases.
        key.enumeration = m_enumerations.getCount() - 1;
        // Entry i of a mask owns bit (1 << i).
        assert(role != SettingRole::Flag || m_enumerations[key.enumeration].getCount() <= 32);
    }
    m_keys.pushBack(key);
    return *this;
}

SettingsSchema& SettingsSchema::description(const SettingEnumText& enumeration)
{
    // A class can have one description key. m_descriptionKey being 0 means "not described", which
    // cannot clash with a real key since index 0 is taken by "SettingNone".
    assert(m_descriptionKey == 0);
    addKey(enumeration.prefix, SettingRole::Description, SettingType::None, &enumeration, nullptr);
    m_descriptionKey = m_keys.getCount() - 1;
    return *this;
}

SettingsSchema& SettingsSchema::conversion(const SettingEnumText& enumeration)
{
    // With this role the key has no member: setValue and toString pass over it, while convertEntry
    // finds its enumeration by the key's name.
    return addKey(enumeration.prefix, SettingRole::Conversion, SettingType::None, &enumeration, nullptr);
}

SettingsSchema& SettingsSchema::declared(const char* name)
{
    return addKey(name, SettingRole::None, SettingType::None, nullptr, nullptr);
}

SettingsSchema& SettingsSchema::addSubsection(const char* name, SubsectionAccess get)
{
    Subsection subsection;
    subsection.lowerName = name;
    subsection.lowerName.toLower();
    subsection.get = get;
    m_subsections.pushBack(subsection);
    return *this;
}

// The element class's schema is kept as a function and not called here. Calling it would start
// building another table in the middle of this one, and a class that lists its own type would
// re-enter its own static initialisation.
SettingsSchema& SettingsSchema::addList(const char* name, CountAccess count, ElementAccess at, SchemaAccess schema)
{
    List list;
    list.lowerName = name;
    list.lowerName.toLower();
    list.count = count;
    list.at = at;
    list.schema = schema;
    m_lists.pushBack(list);
    return *this;
}

SettingsSchema& SettingsSchema::converters(SettingConverterLookup lookup)
{
    // One lookup is held per table, so a second call replaces the first. Base classes keep their
    // own, which findConverter reaches through m_parent.
    m_converters = lookup;
    return *this;
}

// ------------------------------------------------------------------------------------------------
// SettingsSchema: look-ups

const char* SettingsSchema::getKeyName(int index) const
{
    if (index < 0 || index >= m_keys.getCount())
        return "<invalid>";
    return m_keys[index].name.getData();
}

// Searches this table alone; walking to the parents is left to callers such as findRole, because
// an index means nothing without the table it belongs to.
int SettingsSchema::findKey(const StringBase& name) const
{
    NameText lowerName(name);
    lowerName.toLower();
    for (int i = 0; i < m_keys.getCount(); ++i)
        if (keyMatches(m_keys[i].lowerName, lowerName))
            return i;
    return 0;
}

const SettingEnumeration* SettingsSchema::getEnumeration(int keyIndex) const
{
    // Index 0 has no enumeration, so the result of a failed findKey can be passed in directly and
    // gives null.
    if (keyIndex < 0 || keyIndex >= m_keys.getCount() || m_keys[keyIndex].enumeration < 0)
        return nullptr;
    return &m_enumerations[m_keys[keyIndex].enumeration];
}

const char* SettingsSchema::getDescKeyName() const
{
    return m_descriptionKey != 0 ? m_keys[m_descriptionKey].name.getData() : "";
}

SettingsSchema::KeyRef SettingsSchema::findRole(const StringBase& name, SettingRole role, SettingRole other) const
{
    for (const SettingsSchema* schema = this; schema != nullptr; schema = schema->m_parent) {
        const int index = schema->findKey(name);
        // A key with the right name but another role does not end the search: the parent's table
        // is tried next. Within one table, though, just the first key of that name is considered.
        // The table is returned with the index because both are needed to reach the key and its
        // enumeration.
        if (index != 0 && (schema->m_keys[index].role == role || schema->m_keys[index].role == other))
            return {schema, index};
    }
    return {nullptr, 0};
}

const SettingsSchema::List* SettingsSchema::findList(const StringBase& singularName, bool selectableOnly) const
{
    for (const SettingsSchema* schema = this; schema != nullptr; schema = schema->m_parent)
        for (const List& list : schema->m_lists) {
            if (!list.lowerName.equals(singularName))
                continue;
            // createMultiSubsection with a description calls the converter without testing it for
            // null; this condition is what guarantees that one exists when the element class is
            // not described.
            if (!selectableOnly || list.schema().isDescribed() || list.schema().findConverter(singularName) != nullptr)
                return &list;
        }
    return nullptr;
}

SettingConverter SettingsSchema::findConverter(const StringBase& name) const
{
    // The most derived class is asked first, and a lookup that returns null passes the question on
    // to the base class, so a derived class can override a single converter by name.
    for (const SettingsSchema* schema = this; schema != nullptr; schema = schema->m_parent)
        if (schema->m_converters != nullptr)
            if (SettingConverter converter = schema->m_converters(name))
                return converter;
    return nullptr;
}

// ------------------------------------------------------------------------------------------------
// SettingsSchema: conversions

int32_t SettingsSchema::convertNumber(const SettingEnumeration* enumeration, const StringBase& keyText,
                                      const StringBase& value) const
{
    // A converter has the last word: its result is returned even when it is 0, without trying the
    // enumeration.
    if (SettingConverter converter = findConverter(keyText))
        return converter(value.getData());
    if (enumeration != nullptr) {
        // For key "desc" and value "kz" this gives "desckz", which matches DescKZ at once. With
        // value "KZ" it gives "descKZ" and fails, and the lowered text below then finds the entry.
        NameText exact(keyText);
        exact.append(value);
        int number = enumeration->parse(exact);
        if (number != 0)
            return number;
        // Second chance for texts written with capitals, such as "Stdout".
        NameText lowered(enumeration->getPrefix());
        lowered.append(value);
        lowered.toLower();
        number = enumeration->parse(lowered);
        if (number != 0)
            return number;
    }
    // Reached when both attempts gave 0, so "3" is stored as the number 3. A "None" text also
    // arrives here and ends as 0, since it is not a number.
    return parseInt(value.getData());
}

// Returns false when no conversion applies, leaving setEntry to parse the number or keep the text.
bool SettingsSchema::convertEntry(const StringBase& entry, const StringBase& converterName, const StringBase& value,
                                  int32_t& converted) const
{
    // An entry named like a key of the class takes that key's enumeration, in one exact attempt.
    for (const SettingsSchema* schema = this; schema != nullptr; schema = schema->m_parent) {
        const SettingEnumeration* enumeration = schema->getEnumeration(schema->findKey(entry));
        if (enumeration != nullptr) {
            NameText text(entry);
            text.append(value);
            // A result of 0 still counts as converted, so a text the enumeration does not know is
            // stored as 0 and reaches neither the converters nor parseInt.
            converted = enumeration->parse(text);
            return true;
        }
    }
    if (SettingConverter converter = findConverter(converterName)) {
        converted = converter(value.getData());
        return true;
    }
    return false;
}

// ------------------------------------------------------------------------------------------------
// SettingsSchema: the generic operations

bool SettingsSchema::isModified(const Settings& owner) const
{
    // The field accessors take a non-const owner; nothing is written through them here. The list
    // loop below stays under the count, because at() would otherwise extend the array.
    Settings& object = const_cast<Settings&>(owner);
    for (const Key& key : m_keys) {
        if (key.role == SettingRole::Value) {
            if (*holderFlags(key.field(object), key.type) & kSettingModified)
                return true;
        } else if (key.role == SettingRole::Table) {
            bool modified = false;
            // The visitor cannot stop early, so the result is accumulated and tested after the
            // walk.
            forEachTableHolder(key.field(object), key.type, [&](void* holder) {
                modified = modified || (*holderFlags(holder, key.type) & kSettingModified) != 0;
            });
            if (modified)
                return true;
        }
    }
    for (const Subsection& subsection : m_subsections)
        if (subsection.get(object)->isModified())
            return true;
    for (const List& list : m_lists) {
        const int count = list.count(object);
        for (int i = 0; i < count; ++i)
            if (list.at(object, i)->isModified())
                return true;
    }
    // The parent table is applied to the same owner and covers the members inherited from the base
    // class. The owner's own m_modified is tested by SettingsOf, not here.
    return m_parent != nullptr && m_parent->isModified(owner);
}

void SettingsSchema::clearModified(Settings& owner) const
{
    for (const Key& key : m_keys) {
        // Clears the modified bit alone: flags 3 become 1, so isSet() still tells that the value
        // was given.
        if (key.role == SettingRole::Value)
            *holderFlags(key.field(owner), key.type) &= ~kSettingModified;
        else if (key.role == SettingRole::Table)
            forEachTableHolder(key.field(owner), key.type,
                               [&](void* holder) { *holderFlags(holder, key.type) &= ~kSettingModified; });
    }
    for (const Subsection& subsection : m_subsections)
        subsection.get(owner)->clearModified();
    for (const List& list : m_lists) {
        const int count = list.count(owner);
        for (int i = 0; i < count; ++i)
            list.at(owner, i)->clearModified();
    }
    if (m_parent != nullptr)
        m_parent->clearModified(owner);
}

bool SettingsSchema::isValueKey(const StringBase& key) const
{
    // The role is passed twice because findRole accepts either of two and just one is wanted here.
    return findRole(key, SettingRole::Value, SettingRole::Value).schema != nullptr;
}

bool SettingsSchema::isEntry(const StringBase& key, const StringBase& entry) const
{
    const String singular = singularOf(key);
    const KeyRef table = findRole(singular, SettingRole::Table, SettingRole::Flag);
    if (table.schema == nullptr)
        return false;
    NameText text(singular);
    text.append(entry);
    // The pointer needs no test, since table() and flags() both declare their key with an
    // enumeration. The "None" entry parses to 0 and is therefore not reported as an entry.
    return table.schema->getEnumeration(table.index)->parse(text) != 0;
}

bool SettingsSchema::isSubsection(const StringBase& name) const
{
    for (const SettingsSchema* schema = this; schema != nullptr; schema = schema->m_parent)
        for (const Subsection& subsection : schema->m_subsections)
            if (subsection.lowerName.equals(name))
                return true;
    return false;
}

bool SettingsSchema::isMultiSubsection(const StringBase& name) const
{
    return findList(singularOf(name), false) != nullptr;
}

Settings* SettingsSchema::getSubsection(Settings& owner, const StringBase& name) const
{
    // The name is compared exactly with the lowered declared name, so it must arrive in lower case
    // and without a plural. The first match from the most derived table wins.
    for (const SettingsSchema* schema = this; schema != nullptr; schema = schema->m_parent)
        for (const Subsection& subsection : schema->m_subsections)
            if (subsection.lowerName.equals(name))
                return subsection.get(owner);
    return nullptr;
}

Settings* SettingsSchema::createMultiSubsection(Settings& owner, const StringBase& name, const StringBase& desc) const
{
    const String singular = singularOf(name);
    const List* list = findList(singular, true);
    if (list == nullptr)
        return nullptr;
    // The instance index comes from the element class: from its description enumeration when it
    // has one, otherwise from the converter registered under the list's name.
    const SettingsSchema& instance = list->schema();
    if (!instance.isDescribed()) {
        // The converter is trusted as it is, 0 included; only a negative number has no element.
        const int32_t index = instance.findConverter(singular)(desc.getData());
        return index >= 0 ? list->at(owner, index) : nullptr;
    }
    NameText text(instance.m_keys[instance.m_descriptionKey].lowerName);
    text.append(desc);
    const int index = instance.getEnumeration(instance.m_descriptionKey)->parse(text);
    if (index == 0)
        return nullptr;
    // at() extends the list as far as the index: selecting index 3 in an empty list creates
    // elements 0 to 3 and returns the last. Growth can move the storage, so pointers to elements
    // obtained earlier must not be kept across this call.
    return list->at(owner, index);
}

Settings* SettingsSchema::createMultiSubsection(Settings& owner, const StringBase& name) const
{
    const String singular = singularOf(name);
    const List* list = findList(singular, false);
    if (list == nullptr) {
        std::fprintf(stderr, "Could not create multi-subsection under '%s'\n", singular.getData());
        return nullptr;
    }
    // Asking for the element just past the end makes at() append one fresh instance. Repeated
    // calls with one name therefore give new instances, unlike selection by description, which
    // returns the existing one.
    return list->at(owner, list->count(owner));
}

void SettingsSchema::toString(const Settings& owner, String& out) const
{
    Settings& object = const_cast<Settings&>(owner);
    for (const Key& key : m_keys) {
        switch (key.role) {
        case SettingRole::Value:
            out.append(key.name);
            out.append(": ");
            appendHolder(out, key.field(object), key.type);
            out.append("; ");
            break;
        case SettingRole::Table: {
            const SettingEnumeration& entries = m_enumerations[key.enumeration];
            out.append(key.name);
            out.append("s: { ");
            // Counts holders to pair them with entry names. Holder 0 belongs to the "None" entry
            // and is left out; unset holders below the highest index used are printed with their
            // default value, giving text such as "Options: { OptionFlushLatency=1 }; ".
            int index = 0;
            forEachTableHolder(key.field(object), key.type, [&](void* holder) {
                if (index > 0) {
                    out.append(entries.getName(index));
                    out.append("=");
                    appendHolder(out, holder, key.type);
                    out.append(" ");
                }
                ++index;
            });
            out.append("}; ");
            break;
        }
        case SettingRole::Flag:
            out.append(key.name);
            out.append(": 0x");
            out.append(String(*static_cast<const uint32_t*>(key.field(object)), true));
            out.append("; ");
            break;
        case SettingRole::None:
        case SettingRole::Description:
        case SettingRole::Conversion:
            break;
        }
    }
    for (const List& list : m_lists) {
        const int count = list.count(object);
        for (int i = 0; i < count; ++i)
            list.at(object, i)->toString(out);
    }
    // Base class keys follow the derived ones in the same string, printed from the same owner.
    if (m_parent != nullptr)
        m_parent->toString(owner, out);
}

void SettingsSchema::setEntry(Settings& owner, const StringBase& key, const StringBase& entry,
                              const StringBase& value) const
{
    const String singular = singularOf(key);
    const KeyRef table = findRole(singular, SettingRole::Table, SettingRole::Flag);
    int index = 0;
    if (table.schema != nullptr) {
        NameText text(singular);
        text.append(entry);
        index = table.schema->getEnumeration(table.index)->parse(text);
    }
    // Covers an unknown table, an unknown entry and the "None" entry alike. The owner is left
    // untouched, and the message on stderr is the sole sign of the failure.
    if (index == 0) {
        std::fprintf(stderr, "Invalid setting '%s' (tried to set %s=%s)\n", singular.getData(), entry.getData(),
                     value.getData());
        return;
    }
    const Key& tableKey = table.schema->m_keys[table.index];
    // Converters are registered under the entry's own name in lower case without the table's
    // prefix ("OptionDefaultTransition" -> "defaulttransition"), whichever spelling was given.
    const SettingEnumeration& entries = *table.schema->getEnumeration(table.index);
    // Each name starts with the prefix, so advancing the pointer by the prefix length leaves the
    // entry's own part.
    NameText converterName(entries.getName(index) + entries.getPrefix().getLength());
    converterName.toLower();
    int32_t number = 0;
    const bool converted = convertEntry(entry, converterName, value, number);
    void* field = tableKey.field(owner);

    if (tableKey.role == SettingRole::Flag) {
        if (!converted)
            number = parseInt(value.getData());
        uint32_t& mask = *static_cast<uint32_t*>(field);
        // The index lies between 1 and 31: 0 was refused above and addKey asserts at most 32
        // entries. Entry 3 owns bit 8, so setting it turns mask 0x1 into 0x9. Any non-zero number
        // sets the bit and 0 clears it.
        const uint32_t bit = 1u << index;
        mask = number != 0 ? (mask | bit) : (mask & ~bit);
    } else if (tableKey.type == SettingType::Text) {
        SettingValue& holder = static_cast<SettingArray<SettingValue>*>(field)->at(index);
        // A text table stores a converted number as its decimal text; without a conversion the
        // value is kept as written.
        if (converted)
            holder.set(String(static_cast<int>(number)));
        else
            holder.set(value);
    } else {
        SettingNumber& holder = static_cast<SettingArray<SettingNumber>*>(field)->at(index);
        holder.set(converted ? number : parseInt(value.getData()));
    }
}

void SettingsSchema::setValue(Settings& owner, const StringBase& key, const StringBase& value) const
{
    const KeyRef ref = findRole(key, SettingRole::Value, SettingRole::Value);
    if (ref.schema == nullptr) {
        std::fprintf(stderr, "Invalid setting type '%s' (tried to set %s)\n", key.getData(), value.getData());
        return;
    }
    const Key& valueKey = ref.schema->m_keys[ref.index];
    void* field = valueKey.field(owner);
    // The enumeration comes from the table that declares the key, while converters are searched
    // from this table, so a derived class can supply a converter for a key of its base.
    const SettingEnumeration* enumeration = ref.schema->getEnumeration(ref.index);
    switch (valueKey.type) {
    case SettingType::Text:
        static_cast<SettingValue*>(field)->set(value);
        break;
    case SettingType::Float64:
        // A converter returns an int32, so it can give whole numbers only; fractions need the
        // parseReal path.
        if (SettingConverter converter = findConverter(key))
            static_cast<SettingReal*>(field)->set(converter(value.getData()));
        else
            static_cast<SettingReal*>(field)->set(Settings::parseReal(value.getData()));
        break;
    case SettingType::Byte:
        // Keeps the low 8 bits of the number: 300 is stored as 44.
        static_cast<SettingByte*>(field)->set(static_cast<uint8_t>(convertNumber(enumeration, key, value)));
        break;
    case SettingType::Int32:
    case SettingType::UInt32:
        static_cast<SettingNumber*>(field)->set(convertNumber(enumeration, key, value));
        break;
    case SettingType::None:
        break;
    }
}

} // namespace kz
