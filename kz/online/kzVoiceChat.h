#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/kzOnlineClient.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::online {

class User;
class VoiceChatSession;

// The voice component: the users who may talk (at most 16), the voice sessions, and a flag the
// race flow sets around loading. Only the bookkeeping exists: no audio is captured or played.
class VoiceChat : public OnlineClient, public Singleton<VoiceChat> {
public:
    static constexpr uint32_t kMaxUsers = 16;
    // The user flag word's value that the voice list leaves alone (a remote user).
    static constexpr uint32_t kUserFlagIgnored = 0x8;
    // The component's stream descriptor, "DescVoice".
    static constexpr int32_t kStreamDesc = 15;

    VoiceChat();
    ~VoiceChat() override;

    // The component's creator: the one voice component, made on the first call.
    static OnlineClient* getOrCreate();

    // Every listed user removed, then the list emptied.
    void disconnect() override;
    // The per-tick step: nothing.
    virtual void tick() {}
    virtual VoiceChatSession* createSession();
    // Tells the session to remove its talkers and deletes it; null is ignored.
    virtual void destroySession(VoiceChatSession* session);
    // Appends the user unless it carries the ignored flag or is listed; false, with an error line,
    // when the list is full.
    virtual bool addUser(User* user);
    // Removes the user, keeping the order, unless it carries the ignored flag.
    virtual void removeUser(User* user);

    uint32_t getUserCount() const { return static_cast<uint32_t>(m_users.size()); }
    User* getUser(uint32_t index) const { return index < m_users.size() ? m_users[index] : nullptr; }
    size_t getSessionCount() const { return m_sessions.size(); }
    bool getFlag() const { return m_flag; }
    void setFlag(bool flag) { m_flag = flag; }

private:
    static bool isIgnored(const User* user);

    std::vector<User*> m_users;
    std::vector<std::unique_ptr<VoiceChatSession>> m_sessions;
    bool m_flag = true;
};

} // namespace kz::online
