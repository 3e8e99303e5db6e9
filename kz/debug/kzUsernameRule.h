#pragma once

#include "kz/debug/kzFilter.h"
#include "kz/debug/kzUserNameSource.h"

#include <atomic>
#include <cstdint>

namespace kz {

// Matches the messages of one user, named by its description ("tavel", "DescTavel"), by one of
// its aliases in the logger's "User" list, or as "$USER": the name of local profile 0, looked up
// among the aliases. A rule that names nobody matches nothing until a user event resolves it.
class UsernameRule : public Filter::Rule, public UserNameSource::Listener {
public:
    UsernameRule(const Settings& settings, const Logger::Settings* loggerSettings, UserNameSource* source);
    ~UsernameRule() override;

    bool matches(const LogHeader& message) const override;
    void describe(String& out) const override;

    // Turns the rule's value into a user number; once resolved the rule stays resolved.
    void resolveUser();

    // UserNameSource::Listener: a change of the local user resolves the value again.
    void onEvent(uint32_t type, uint32_t code) override;

    int32_t getUser() const { return m_user.load(std::memory_order_relaxed); }
    bool isResolved() const { return m_resolved.load(std::memory_order_acquire); }

private:
    const Logger::Settings* m_loggerSettings;
    UserNameSource* m_source;
    bool m_listening = false;
    // Written by the thread that delivers an event while logging threads read them.
    std::atomic<int32_t> m_user{0};
    std::atomic<bool> m_resolved{false};
};

} // namespace kz
