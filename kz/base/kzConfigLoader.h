#pragma once

#include "kz/base/kzString.h"

namespace kz {

class Settings;

// A source of configuration sections. Services fill their Settings objects from it by section
// name without knowing the file format behind it.
class ConfigLoader {
public:
    virtual ~ConfigLoader() = default;

    // Fills the Settings object from the section of that name under the current section; false
    // when there is no such section (the object then keeps its values).
    virtual bool loadSettings(const String& section, Settings* settings) = 0;
    // Fills the Settings object from the top of the configuration.
    virtual bool loadRootSettings(Settings* settings) = 0;
    // Makes the named child of the current section current. The result is an opaque handle of
    // the section, null when there is none (and then no section is current).
    virtual void* enterSection(const String& section) = 0;
    // Makes the top of the configuration current and returns its handle.
    virtual void* rewind() = 0;

    // Sections marked for another configuration name are skipped; empty accepts every section.
    String m_configName;

protected:
    ConfigLoader() = default;
    ConfigLoader(const ConfigLoader&) = default;
    ConfigLoader& operator=(const ConfigLoader&) = default;
};

} // namespace kz
