/*
 * Keeps the list of users who may talk, as unowned pointers, and owns the voice sessions. Sessions
 * add their users here as talkers are added. The ignored flag makes both adding and removing a
 * no-op, so a flagged user keeps whatever place it had.
 */
#include "kz/online/kzVoiceChat.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzUser.h"
#include "kz/online/kzVoiceChatSession.h"

#include <algorithm>

namespace kz::online {

VoiceChat::VoiceChat() : OnlineClient(DescVoiceChat, kStreamDesc)
{
    m_users.reserve(kMaxUsers);
    m_sessions.reserve(2);
}

VoiceChat::~VoiceChat()
{
    m_sessions.clear();
    if (getInstance() == this)
        setInstance(nullptr);
}

OnlineClient* VoiceChat::getOrCreate()
{
    if (VoiceChat* instance = getInstance())
        return instance;
    auto* voice = new VoiceChat();
    setInstance(voice);
    return voice;
}

bool VoiceChat::isIgnored(const User* user)
{
    return user == nullptr || (user->m_settings.m_flags & kUserFlagIgnored) != 0;
}

void VoiceChat::disconnect()
{
    // Iterates over a copy because removeUser erases from m_users.
    const std::vector<User*> listed = m_users;
    for (User* user : listed)
        removeUser(user);
    // Drops the flagged users too, which removeUser skipped.
    m_users.clear();
    OnlineClient::disconnect();
}

VoiceChatSession* VoiceChat::createSession()
{
    m_sessions.push_back(std::make_unique<VoiceChatSession>(*this));
    return m_sessions.back().get();
}

void VoiceChat::destroySession(VoiceChatSession* session)
{
    if (session == nullptr)
        return;
    auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
                              [session](const std::unique_ptr<VoiceChatSession>& s) { return s.get() == session; });
    if (found == m_sessions.end())
        return;
    // Ownership moves out before the erase, so the session is already unlisted but still alive
    // while its talkers are removed; it is deleted when this scope ends.
    std::unique_ptr<VoiceChatSession> owned = std::move(*found);
    m_sessions.erase(found);
    owned->removeAllTalkers();
}

bool VoiceChat::addUser(User* user)
{
    // An ignored, null or already listed user counts as success; only a full list fails.
    if (isIgnored(user) || std::find(m_users.begin(), m_users.end(), user) != m_users.end())
        return true;
    if (m_users.size() >= kMaxUsers) {
        KZ_LOG_ERROR("Voice chat refuses user %s: the list holds %u users\n", user->getName(), kMaxUsers);
        return false;
    }
    m_users.push_back(user);
    return true;
}

void VoiceChat::removeUser(User* user)
{
    if (isIgnored(user))
        return;
    m_users.erase(std::remove(m_users.begin(), m_users.end(), user), m_users.end());
}

} // namespace kz::online
