#pragma once

// Fills Settings objects by names and texts in the order the XML configuration loader uses, so
// that the Settings tests read like the configuration elements they stand for.

#include "kz/base/kzSettings.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace settings_test {

struct Attribute {
    const char* name;
    const char* value;
};
using Attributes = std::initializer_list<Attribute>;

// The attributes of an element filled into settings: three passes, "parameter", "property" and
// "option"; in each, an attribute is an entry of that table when the class has one, else a value
// key when the class has one, else ignored.
inline void fillAttributes(kz::Settings& settings, Attributes attributes)
{
    for (const char* kind : {"parameter", "property", "option"})
        for (const Attribute& attribute : attributes) {
            if (settings.isEntry(kind, attribute.name))
                settings.setEntry(kind, attribute.name, attribute.value);
            else if (settings.isValueKey(attribute.name))
                settings.setValue(attribute.name, attribute.value);
        }
}

// A child element that is neither a sub-section nor a list, such as <flag autocreate="1"/>: each
// attribute is an entry of the table named like the element, else a value key.
inline void fillTableElement(kz::Settings& settings, const char* element, Attributes attributes)
{
    for (const Attribute& attribute : attributes) {
        if (settings.isEntry(element, attribute.name))
            settings.setEntry(element, attribute.name, attribute.value);
        else if (settings.isValueKey(attribute.name))
            settings.setValue(attribute.name, attribute.value);
    }
}

// The instance that the element `element` creates in the list `list` of parent: selected by its
// "desc" attribute when the parent is described, else by the element's name, else appended.
inline kz::Settings* createInstance(kz::Settings& parent, const char* list, const char* element,
                                    const char* desc = nullptr)
{
    if (parent.isDescribed() && desc != nullptr)
        if (kz::Settings* instance = parent.createMultiSubsection(list, desc))
            return instance;
    if (kz::Settings* instance = parent.createMultiSubsection(list, element))
        return instance;
    return parent.createMultiSubsection(list);
}

inline std::string textOf(const kz::Settings& settings)
{
    kz::String out;
    settings.toString(out);
    return std::string(out.getData(), out.getLength());
}

// What f printed on standard error.
template <typename F>
std::string stderrOf(F&& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

} // namespace settings_test
