#pragma once

#include "kz/system/kzComponentSettings.h"
#include "kz/thread/kzRunnable.h"

#include <cstdint>

namespace kz {

class ConfigLoader;
class String;

// A part of the engine that is configured, initialised and, when it has a thread of its own, run.
class Component : public thread::Runnable {
public:
    using Settings = ComponentSettings;

    ~Component() override = default;

    // The body of the component's own thread.
    int32_t run() override { return 0; }
    virtual void configure(const String& name, ConfigLoader& loader);
    virtual bool init() { return true; }
    // Undoes init; a component with a thread of its own makes that thread end here.
    virtual void uninit() {}

    // The text of a parameter entry, empty when the table does not reach that entry. Reading
    // never extends the table, so the entry count still tells what the configuration held.
    static const String& parameterText(const SettingArray<SettingValue>& table, int index);
    static const String& parameterText(const Settings& settings, int index)
    {
        return parameterText(settings.m_parameters, index);
    }
    static bool parameterIs(const Settings& settings, int index, const char* text);
};

} // namespace kz
