/*
 * Builds message events from a type, from settings or from another event; one shared helper copies
 * the modified mark and flags in both copying cases.
 */
#include "kz/system/kzMessageEvent.h"

namespace kz {

MessageEvent::MessageEvent(uint8_t type)
{
    m_group = kEventGroup;
    m_type = type;
}

MessageEvent::MessageEvent(const Settings& settings)
{
    copySettings(settings);
}

MessageEvent::MessageEvent(const MessageEvent& other) : Message(other)
{
    copySettings(other.m_settings);
}

void MessageEvent::copySettings(const Settings& settings)
{
    m_settings.m_modified = settings.m_modified;
    m_settings.m_flags = settings.m_flags;
}

} // namespace kz
