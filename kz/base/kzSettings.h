#pragma once

// Reflective configuration objects. A Settings class is a table of named keys over its members;
// the generic operations (fill by name and text, print, modified tracking) are written once, in
// SettingsSchema, and every class reaches them through SettingsOf.
//
// Declaring a class (header):
//
//     class Stream::Settings : public kz::SettingsOf<Stream::Settings> {
//     public:
//         KZ_SETTING_ENUM(Desc, DescNone, DescKZ);
//         KZ_SETTING_ENUM(Option, OptionNone, OptionFlushLatency);
//
//         kz::SettingNumber m_desc;
//         kz::SettingValue m_name;
//         kz::SettingArray<kz::SettingNumber> m_options;
//         kz::SettingArray<Rule::Settings> m_rules;
//
//         static const kz::SettingsSchema& schema();
//     };
//
// and its key table (source file), in key order:
//
//     const kz::SettingsSchema& Stream::Settings::schema()
//     {
//         using S = Stream::Settings;
//         static const kz::SettingsSchema schema = kz::SettingsSchema::of<S>()
//             .value<&S::m_desc>(S::kDescNames)       // value key "Desc" with its enumeration
//             .value<&S::m_name>("Name")              // the holder's type gives the value type
//             .table<&S::m_options>(S::kOptionNames)  // table key "Option"
//             .list<&S::m_rules>("Rule");             // appended, or by "Desc" when Rule is described
//         return schema;
//     }
//
// Other roles: unsignedValue (a "uint32" number), flags (the "Flag" mask), description (the key
// by which the parent indexes instances: makes the class described), conversion (an enumeration
// that only converts table entries bearing its name), declared (a key with no role), subsection,
// converters (texts that only a class's owner can turn into numbers, such as state names: a
// SettingConverterRegistry filled by the owner's explicit registerConverter calls).
// A class that extends another Settings class derives from SettingsOf<Derived, Base>: its own
// keys come first, and the base's keys, tables and lists are reached after them.

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"

#include <cassert>
#include <cstdint>
#include <type_traits>

namespace kz {

// ------------------------------------------------------------------------------------------------
// Value holders

// Bits of a holder's flags word. Every successful set ORs in both.
constexpr uint32_t kSettingSet = 1;
constexpr uint32_t kSettingModified = 2;

template <typename T>
struct SettingHolder {
    T value = T();
    uint32_t flags = 0;

    void set(T newValue)
    {
        value = newValue;
        flags |= kSettingSet | kSettingModified;
    }
    bool isSet() const { return (flags & kSettingSet) != 0; }
};

using SettingNumber = SettingHolder<int32_t>;
using SettingByte = SettingHolder<uint8_t>;
using SettingReal = SettingHolder<double>;

struct SettingValue {
    String text;
    uint32_t flags = 0;

    // Assigning a text is a set; assigning a holder copies text and flags.
    SettingValue& operator=(const StringBase& newText)
    {
        set(newText);
        return *this;
    }
    SettingValue& operator=(const char* newText)
    {
        text = newText;
        flags |= kSettingSet | kSettingModified;
        return *this;
    }
    void set(const StringBase& newText)
    {
        text = newText;
        flags |= kSettingSet | kSettingModified;
    }
    bool isSet() const { return (flags & kSettingSet) != 0; }
};

// ------------------------------------------------------------------------------------------------
// Tables and lists

// The array of a table (holders indexed by entry) or of a multi-sub-section (instances). Starts
// with room for two; grows to exactly the index reached, never ahead, so that tables hold only
// as many holders as the highest index used plus one.
template <typename T>
class SettingArray : private DynamicArray<T> {
    using Base = DynamicArray<T>;

public:
    SettingArray() : Base(2) {}
    SettingArray(const SettingArray& other) : SettingArray() { *this = other; }
    // Element by element; the storage is reallocated to the source's capacity when smaller.
    SettingArray& operator=(const SettingArray& other)
    {
        Base::operator=(other);
        return *this;
    }

    using Base::begin;
    using Base::end;
    using Base::getCapacity;
    using Base::getCount;
    using Base::getData;
    using Base::isEmpty;
    using Base::operator[];

    // Element i, after extending the count to i + 1: storage of exactly i + 1 elements when the
    // capacity is smaller, the old elements in front. Elements past the old count are fresh,
    // also when they come from spare storage that a smaller copy left behind.
    T& at(int i)
    {
        assert(i >= 0);
        const int count = getCount();
        if (i >= count) {
            const bool reused = i < getCapacity();
            Base::atGrow(i);
            if (reused)
                for (int k = count; k <= i; ++k)
                    (*this)[k] = T();
        }
        return (*this)[i];
    }
    T& append() { return at(getCount()); }
};

// ------------------------------------------------------------------------------------------------
// Enumerations

// The text of an enumeration as KZ_SETTING_ENUM declares it: its prefix and its names,
// comma-separated, index order, starting with the prefix followed by "None".
struct SettingEnumText {
    const char* prefix;
    const char* names;
};

// Declares the C++ enumeration and its name table together so that they cannot drift apart:
// KZ_SETTING_ENUM(Type, TypeNone, TypeFile) gives enum Type and kTypeNames.
#define KZ_SETTING_ENUM(Prefix, ...)                                                               \
    enum Prefix { __VA_ARGS__ };                                                                   \
    static constexpr ::kz::SettingEnumText k##Prefix##Names { #Prefix, #__VA_ARGS__ }

class SettingEnumeration {
public:
    SettingEnumeration() = default;
    explicit SettingEnumeration(const SettingEnumText& text);

    const String& getPrefix() const { return m_prefix; }
    int getCount() const { return m_names.getCount(); }
    // "<invalid>" for an index outside the table.
    const char* getName(int index) const;

    // The number of a name; 0 when unknown. Compares exactly (the case of the input matters)
    // against each name in lower case, accepting the name itself, the name without the prefix,
    // either with "_" dropped, and each followed by "s".
    int parse(const StringBase& text) const;

private:
    String m_prefix;
    String m_lowerPrefix;
    DynamicArray<String> m_names;
    DynamicArray<String> m_lowerNames;
};

// ------------------------------------------------------------------------------------------------
// The base interface

class Settings {
public:
    virtual ~Settings() = default;

    // The virtual operations, in slot order.
    virtual bool isDescribed() const = 0;
    virtual const char* getDescKeyName() const = 0;
    virtual bool isModified() const = 0;
    virtual void clearModified() = 0;
    virtual bool isValueKey(const String& key) const = 0;
    virtual bool isEntry(const String& key, const String& entry) const = 0;
    virtual bool isSubsection(const String& name) const = 0;
    virtual bool isMultiSubsection(const String& name) const = 0;
    virtual Settings* getSubsection(const String& name) = 0;
    virtual Settings* createMultiSubsection(const String& name, const String& desc) = 0;
    virtual Settings* createMultiSubsection(const String& name) = 0;
    virtual void toString(String& out) const = 0;
    virtual void setEntry(const String& key, const String& entry, const String& value) = 0;
    virtual void setValue(const String& key, const String& value) = 0;

    // Index of a name in a key table whose entry 0 is "SettingNone"; letter case is ignored and
    // a trailing "s" is accepted. 0 when unknown.
    static int findKey(const char* const* keys, int count, const StringBase& name);
    static int findDescKey(const StringBase& name);
    static int findOptionKey(const StringBase& name);
    static int findParameterKey(const StringBase& name);

    // The holder of an entry, after extending the table to index + 1 holders: owners read their
    // configuration through these, so an entry never set reads as a zero holder.
    static SettingNumber& parameterAt(SettingArray<SettingNumber>& table, int index) { return table.at(index); }
    static SettingValue& stringParameterAt(SettingArray<SettingValue>& table, int index) { return table.at(index); }
    static SettingNumber& optionAt(SettingArray<SettingNumber>& table, int index) { return table.at(index); }

    // Text of a "float64" value: a decimal number, independent of the locale, that must fill the
    // whole text; otherwise the value of kz::parseInt (so "0x10" is 16 and any other text is 0).
    static double parseReal(const char* text);

    bool m_modified = false;

protected:
    Settings() = default;
    Settings(const Settings&) = default;
    Settings& operator=(const Settings&) = default;
};

// ------------------------------------------------------------------------------------------------
// Key tables and the generic operations

// A text-to-number function that a class may consult, by name, before its own conversions.
using SettingConverter = int32_t (*)(const char* text);
// Finds the converter registered under exactly this name; null when there is none.
using SettingConverterLookup = SettingConverter (*)(const StringBase& name);

// The name under which a converter is registered; compared exactly, so the case matters.
struct SettingConverterName {
    String text;
    bool operator==(const SettingConverterName& other) const { return text.equals(other.text); }
};

template <>
struct HashMapKey<SettingConverterName> {
    static uint32_t bits(const SettingConverterName& name) { return name.text.hash(); }
};

// Converters of one Settings class by name. The class's owner fills it at start-up by explicit
// calls (never from static initialisers); the class consults it through
// SettingsSchema::converters with getConverter.
class SettingConverterRegistry {
public:
    // Inserts, or replaces the converter already registered under that name. False, with a log
    // line, for a null converter: the table would then answer a name with nothing to call.
    bool registerConverter(const StringBase& name, SettingConverter converter);
    bool hasConverter(const StringBase& name) const;
    // Null when nothing is registered under exactly this name.
    SettingConverter getConverter(const StringBase& name) const;
    int getCount() const { return m_converters.getCount(); }
    void clear() { m_converters.clear(); }

private:
    HashMap<SettingConverterName, SettingConverter> m_converters;
};

// Gives the Settings class C one class-wide registry, as a base of C (C::registerConverter, ...);
// C's key table consults it with .converters(&C::getConverter).
template <typename C>
class SettingConvertersOf {
public:
    static SettingConverterRegistry& converterRegistry()
    {
        static SettingConverterRegistry registry;
        return registry;
    }
    static bool registerConverter(const StringBase& name, SettingConverter converter)
    {
        return converterRegistry().registerConverter(name, converter);
    }
    static bool hasConverter(const StringBase& name) { return converterRegistry().hasConverter(name); }
    static SettingConverter getConverter(const StringBase& name) { return converterRegistry().getConverter(name); }
};

enum class SettingRole : uint8_t { None, Value, Table, Flag, Description, Conversion };
enum class SettingType : uint8_t { None, Int32, UInt32, Byte, Float64, Text };

namespace settings_detail {

template <typename T>
struct HolderType {
    static constexpr SettingType type = SettingType::None;
};
template <>
struct HolderType<SettingNumber> {
    static constexpr SettingType type = SettingType::Int32;
};
template <>
struct HolderType<SettingByte> {
    static constexpr SettingType type = SettingType::Byte;
};
template <>
struct HolderType<SettingReal> {
    static constexpr SettingType type = SettingType::Float64;
};
template <>
struct HolderType<SettingValue> {
    static constexpr SettingType type = SettingType::Text;
};

template <typename T>
struct ArrayElement {
    using Type = void;
};
template <typename T>
struct ArrayElement<SettingArray<T>> {
    using Type = T;
};

// Reaches a member of a Settings class through the base interface.
template <auto Member>
struct Field;
template <typename C, typename T, T C::*Member>
struct Field<Member> {
    using Class = C;
    using Type = T;
    static_assert(std::is_base_of_v<Settings, C>, "the member must belong to a Settings class");

    static void* get(Settings& owner) { return &(static_cast<C&>(owner).*Member); }
    static Settings* subsection(Settings& owner) { return &(static_cast<C&>(owner).*Member); }
    static int count(Settings& owner) { return (static_cast<C&>(owner).*Member).getCount(); }
    static Settings* at(Settings& owner, int index) { return &(static_cast<C&>(owner).*Member).at(index); }
};

} // namespace settings_detail

class SettingsSchema {
public:
    using FieldAccess = void* (*)(Settings& owner);
    using SubsectionAccess = Settings* (*)(Settings& owner);
    using CountAccess = int (*)(Settings& owner);
    using ElementAccess = Settings* (*)(Settings& owner, int index);
    using SchemaAccess = const SettingsSchema& (*)();

    // Start of the key table of class S (derived from SettingsOf<S, Base>); the table of Base,
    // when Base is itself a Settings class, is reached after this one.
    template <typename S>
    static SettingsSchema of();

    // Value key holding its member; the type is the holder's ("int32", "byte", "float64",
    // "String"). With an enumeration, the key name defaults to the enumeration's prefix.
    template <auto Member>
    SettingsSchema& value(const char* name)
    {
        using T = typename settings_detail::Field<Member>::Type;
        static_assert(settings_detail::HolderType<T>::type != SettingType::None, "not a setting holder");
        return addKey(name, SettingRole::Value, settings_detail::HolderType<T>::type, nullptr,
                      &settings_detail::Field<Member>::get);
    }
    template <auto Member>
    SettingsSchema& value(const char* name, const SettingEnumText& enumeration)
    {
        using T = typename settings_detail::Field<Member>::Type;
        static_assert(std::is_same_v<T, SettingNumber> || std::is_same_v<T, SettingByte>,
                      "enumerations are stored in number holders");
        return addKey(name, SettingRole::Value, settings_detail::HolderType<T>::type, &enumeration,
                      &settings_detail::Field<Member>::get);
    }
    template <auto Member>
    SettingsSchema& value(const SettingEnumText& enumeration)
    {
        return value<Member>(enumeration.prefix, enumeration);
    }
    // A "uint32" value key: stored as the 32 bits of the number, printed unsigned.
    template <auto Member>
    SettingsSchema& unsignedValue(const char* name)
    {
        static_assert(std::is_same_v<typename settings_detail::Field<Member>::Type, SettingNumber>,
                      "uint32 values are kept in a SettingNumber");
        return addKey(name, SettingRole::Value, SettingType::UInt32, nullptr,
                      &settings_detail::Field<Member>::get);
    }
    // Table key named by its entries' prefix, holding numbers or texts.
    template <auto Member>
    SettingsSchema& table(const SettingEnumText& entries)
    {
        using E = typename settings_detail::ArrayElement<typename settings_detail::Field<Member>::Type>::Type;
        static_assert(std::is_same_v<E, SettingNumber> || std::is_same_v<E, SettingValue>,
                      "a table is a SettingArray of SettingNumber or SettingValue");
        return addKey(entries.prefix, SettingRole::Table, settings_detail::HolderType<E>::type, &entries,
                      &settings_detail::Field<Member>::get);
    }
    // The "Flag" key: entry i owns bit (1 << i) of a 32-bit mask.
    template <auto Member>
    SettingsSchema& flags(const SettingEnumText& entries)
    {
        static_assert(std::is_same_v<typename settings_detail::Field<Member>::Type, uint32_t>,
                      "a flag mask is a uint32_t");
        return addKey(entries.prefix, SettingRole::Flag, SettingType::None, &entries,
                      &settings_detail::Field<Member>::get);
    }
    // The key (usually "Desc") whose enumeration indexes this class's instances in its parent.
    SettingsSchema& description(const SettingEnumText& enumeration);
    SettingsSchema& conversion(const SettingEnumText& enumeration);
    SettingsSchema& declared(const char* name);

    template <auto Member>
    SettingsSchema& subsection(const char* name)
    {
        static_assert(std::is_base_of_v<Settings, typename settings_detail::Field<Member>::Type>,
                      "a sub-section is a Settings member");
        return addSubsection(name, &settings_detail::Field<Member>::subsection);
    }
    // A multi-sub-section. Instances are appended; they can also be selected by a description
    // text: by its number in the "Desc" enumeration when their class is described, otherwise by
    // the number that their class's converter registered under the list's name gives for it.
    template <auto Member>
    SettingsSchema& list(const char* name)
    {
        using E = typename settings_detail::ArrayElement<typename settings_detail::Field<Member>::Type>::Type;
        static_assert(std::is_base_of_v<Settings, E>, "a list is a SettingArray of a Settings class");
        return addList(name, &settings_detail::Field<Member>::count, &settings_detail::Field<Member>::at,
                       &E::schema);
    }
    // Named converters tried before a number key's own conversion and before the plain
    // conversion of table entries.
    SettingsSchema& converters(SettingConverterLookup lookup);

    // Key table (this class's own keys).
    int getKeyCount() const { return m_keys.getCount(); }
    const char* getKeyName(int index) const;
    int findKey(const StringBase& name) const;
    const SettingEnumeration* getEnumeration(int keyIndex) const;
    const SettingsSchema* getParent() const { return m_parent; }

    // The generic operations behind SettingsOf.
    bool isDescribed() const { return m_descriptionKey != 0; }
    const char* getDescKeyName() const;
    bool isModified(const Settings& owner) const;
    void clearModified(Settings& owner) const;
    bool isValueKey(const StringBase& key) const;
    bool isEntry(const StringBase& key, const StringBase& entry) const;
    bool isSubsection(const StringBase& name) const;
    bool isMultiSubsection(const StringBase& name) const;
    Settings* getSubsection(Settings& owner, const StringBase& name) const;
    Settings* createMultiSubsection(Settings& owner, const StringBase& name, const StringBase& desc) const;
    Settings* createMultiSubsection(Settings& owner, const StringBase& name) const;
    void toString(const Settings& owner, String& out) const;
    void setEntry(Settings& owner, const StringBase& key, const StringBase& entry, const StringBase& value) const;
    void setValue(Settings& owner, const StringBase& key, const StringBase& value) const;

private:
    struct Key {
        String name;
        String lowerName;
        SettingRole role = SettingRole::None;
        SettingType type = SettingType::None;
        int enumeration = -1;
        FieldAccess field = nullptr;
    };
    struct Subsection {
        String lowerName;
        SubsectionAccess get = nullptr;
    };
    struct List {
        String lowerName;
        CountAccess count = nullptr;
        ElementAccess at = nullptr;
        SchemaAccess schema = nullptr;
    };
    struct KeyRef {
        const SettingsSchema* schema;
        int index;
    };

    explicit SettingsSchema(const SettingsSchema* parent);

    SettingsSchema& addKey(const char* name, SettingRole role, SettingType type,
                           const SettingEnumText* enumeration, FieldAccess field);
    SettingsSchema& addSubsection(const char* name, SubsectionAccess get);
    SettingsSchema& addList(const char* name, CountAccess count, ElementAccess at, SchemaAccess schema);

    // First key of that name, over this table and then the base classes' tables, whose role is
    // one of the two given.
    KeyRef findRole(const StringBase& name, SettingRole role, SettingRole other) const;
    // The first list of that (lower-case, singular) name; with selectableOnly, the first whose
    // instances can be selected by a description text.
    const List* findList(const StringBase& singularName, bool selectableOnly) const;
    SettingConverter findConverter(const StringBase& name) const;
    int32_t convertNumber(const SettingEnumeration* enumeration, const StringBase& keyText,
                          const StringBase& value) const;
    bool convertEntry(const StringBase& entry, const StringBase& converterName, const StringBase& value,
                      int32_t& converted) const;

    const SettingsSchema* m_parent = nullptr;
    DynamicArray<Key> m_keys;
    DynamicArray<SettingEnumeration> m_enumerations;
    DynamicArray<Subsection> m_subsections;
    DynamicArray<List> m_lists;
    int m_descriptionKey = 0;
    SettingConverterLookup m_converters = nullptr;
};

// ------------------------------------------------------------------------------------------------
// The operations of a concrete class: each one forwards to its key table. Derived supplies
// `static const SettingsSchema& schema()`.

template <typename Derived, typename Base = Settings>
class SettingsOf : public Base {
    static_assert(std::is_base_of_v<Settings, Base>, "a Settings class derives from kz::Settings");

public:
    using ParentSettings = Base;

    bool isDescribed() const override { return Derived::schema().isDescribed(); }
    const char* getDescKeyName() const override { return Derived::schema().getDescKeyName(); }
    bool isModified() const override { return this->m_modified || Derived::schema().isModified(*this); }
    void clearModified() override
    {
        this->m_modified = false;
        Derived::schema().clearModified(*this);
    }
    bool isValueKey(const String& key) const override { return Derived::schema().isValueKey(key); }
    bool isEntry(const String& key, const String& entry) const override
    {
        return Derived::schema().isEntry(key, entry);
    }
    bool isSubsection(const String& name) const override { return Derived::schema().isSubsection(name); }
    bool isMultiSubsection(const String& name) const override
    {
        return Derived::schema().isMultiSubsection(name);
    }
    Settings* getSubsection(const String& name) override { return Derived::schema().getSubsection(*this, name); }
    Settings* createMultiSubsection(const String& name, const String& desc) override
    {
        return Derived::schema().createMultiSubsection(*this, name, desc);
    }
    Settings* createMultiSubsection(const String& name) override
    {
        return Derived::schema().createMultiSubsection(*this, name);
    }
    void toString(String& out) const override { Derived::schema().toString(*this, out); }
    void setEntry(const String& key, const String& entry, const String& value) override
    {
        Derived::schema().setEntry(*this, key, entry, value);
    }
    void setValue(const String& key, const String& value) override { Derived::schema().setValue(*this, key, value); }
};

template <typename S>
SettingsSchema SettingsSchema::of()
{
    using Parent = typename S::ParentSettings;
    static_assert(std::is_base_of_v<SettingsOf<S, Parent>, S>, "S must derive from SettingsOf<S, Base>");
    if constexpr (std::is_same_v<Parent, Settings>)
        return SettingsSchema(nullptr);
    else
        return SettingsSchema(&Parent::schema());
}

} // namespace kz
