/*
 * Resolves a rule's text to a user number and compares that number with each message's user.
 * Resolving runs in the constructor; if it fails and a source exists, the rule listens for user
 * events and tries again. The number and its resolved flag are atomics, because events may arrive
 * on another thread while messages are matched.
 */
#include "kz/debug/kzUsernameRule.h"

#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"
#include "kz/debug/kzLog.h"
#include "kz/debug/kzLoggerSettings.h"

namespace kz {

namespace {

const SettingEnumeration& userNames()
{
    static const SettingEnumeration names(Logger::User::Settings::kDescNames);
    return names;
}

} // namespace

UsernameRule::UsernameRule(const Settings& settings, const Logger::Settings* loggerSettings, UserNameSource* source)
    : Rule(settings), m_loggerSettings(loggerSettings), m_source(source)
{
    resolveUser();
    if (!isResolved() && m_source != nullptr) {
        m_source->addListener(this, UserNameSource::kUserEventType);
        m_listening = true;
    }
}

UsernameRule::~UsernameRule()
{
    // Without this the source would keep a pointer to a destroyed rule; the source must therefore
    // outlive a listening rule.
    if (m_listening)
        m_source->removeListener(this);
}

bool UsernameRule::matches(const LogHeader& message) const
{
    // The flag is tested first, since an unresolved rule holds user 0 and would match messages
    // with that number.
    return isResolved() && message.m_user == getUser();
}

void UsernameRule::describe(String& out) const
{
    Rule::describe(out);
    out.append("; ");
    out.append("user=");
    out.append(userNames().getName(getUser()));
}

void UsernameRule::resolveUser()
{
    String value(getSettings().m_value.text);
    if (value.equals("$USER") && m_source != nullptr) {
        String profileName;
        if (m_source->getLocalProfileName(0, profileName)) {
            value = profileName;
            KZ_LOG_INFO("Resolved system username to '%s'\n", value.getData());
        }
    }
    String lowered(value);
    lowered.toLower();

    bool found = false;
    int32_t user = 0;
    if (m_loggerSettings != nullptr) {
        const SettingArray<Logger::User::Settings>& users = m_loggerSettings->m_users;
        for (int i = 0; i < users.getCount() && !found; ++i) {
            const int32_t named = userNames().parse(lowered);
            if (named != 0) {
                user = named;
                found = true;
                break;
            }
            for (const Logger::User::Alias::Settings& alias : users[i].m_aliases) {
                if (alias.m_name.text.equals(value) || alias.m_name.text.equals(lowered)) {
                    // The list index is the user number: an alias under users[3] gives 3.
                    user = i;
                    found = true;
                    break;
                }
            }
        }
    }
    if (found) {
        // The number is stored before the release store of the flag, so a reader that sees the
        // flag set also sees the number. A failed lookup leaves both as they were.
        m_user.store(user, std::memory_order_relaxed);
        m_resolved.store(true, std::memory_order_release);
    }
    KZ_LOG_INFO("Resolved user to '%s'\n",
                userNames().getName(getUser()));
}

void UsernameRule::onEvent(uint32_t type, uint32_t code)
{
    if (type == UserNameSource::kUserEventType && code == UserNameSource::kUserChangedCode)
        resolveUser();
}

} // namespace kz
