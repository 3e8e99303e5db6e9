#pragma once

#include "kz/base/kzMessage.h"
#include "kz/system/kzMessageEventSettings.h"

#include <cstdint>

namespace kz {

// A message raised for local listeners and exchanged between peers, with flags that say where
// it is raised, whether it is serialised and whether it came from a remote peer. Subclasses set
// their own type and fields in their constructors.
class MessageEvent : public Message {
public:
    using Settings = MessageEventSettings;
    // The group of events built with a type.
    static constexpr uint8_t kEventGroup = 3;
    static constexpr int32_t kNoValue = -1;

    // Group 3, the type, an unknown sender; settings cleared.
    explicit MessageEvent(uint8_t type);
    // Group 0, type 0, an unknown sender; the flags and modified mark of the settings.
    explicit MessageEvent(const Settings& settings);
    // The message part and the settings; the value starts again at -1.
    MessageEvent(const MessageEvent& other);
    MessageEvent& operator=(const MessageEvent&) = delete;

    const Settings& getSettings() const { return m_settings; }
    Settings& getSettings() { return m_settings; }
    int32_t getValue() const { return m_value; }
    void setValue(int32_t value) { m_value = value; }

private:
    void copySettings(const Settings& settings);

    Settings m_settings;
    int32_t m_value = kNoValue;
};

} // namespace kz
