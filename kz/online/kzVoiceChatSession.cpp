/*
 * Hands out talkers from a fixed pool to member indices and ties remote ones to their connection's
 * voice stream. Adding takes a talker from m_free and records it in m_index; removing stops the
 * talker first, then returns it. m_usedCount follows the used entries. Losing a connection only
 * unbinds the talker, which keeps its index until it is removed.
 */
#include "kz/online/kzVoiceChatSession.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/online/kzOnlineClient.h"
#include "kz/online/kzUser.h"
#include "kz/online/kzVoiceChat.h"
#include "kz/system/kzTimerManager.h"

namespace kz::online {

void VoiceChatSession::Talker::onTimeout(uint32_t)
{
    if (m_talking != 0 && m_session != nullptr && m_session->m_listener != nullptr)
        m_session->m_listener->talkingChanged(m_user, false);
}

VoiceChatSession::VoiceChatSession(VoiceChat& voice) : m_voice(voice)
{
    m_free.reserve(kMaxTalkers);
    // Filled backwards because talkers are taken from the back: m_pool[0] goes out first,
    // m_pool[31] last.
    for (uint32_t i = kMaxTalkers; i > 0; --i)
        m_free.push_back(&m_pool[i - 1]);
    m_index.reserve(2);
}

VoiceChatSession::~VoiceChatSession()
{
    // Stopping clears stream handlers and pending timers that would otherwise still point into
    // this object. After removeAllTalkers no entry is in use and the loop does nothing.
    for (Entry& entry : m_index)
        if (entry.m_used != 0)
            stopTalker(*entry.m_talker);
}

void VoiceChatSession::open(uint32_t value)
{
    m_value = value;
    m_open = true;
}

const VoiceChatSession::Talker* VoiceChatSession::getTalker(uint32_t index) const
{
    return index < m_index.size() && m_index[index].m_used != 0 ? m_index[index].m_talker : nullptr;
}

bool VoiceChatSession::addLocalTalker(uint32_t index, User* user)
{
    return addTalker(index, user, nullptr, true);
}

bool VoiceChatSession::addRemoteTalker(uint32_t index, User* user, network::Connection* connection)
{
    return addTalker(index, user, connection, false);
}

bool VoiceChatSession::addTalker(uint32_t index, User* user, network::Connection* connection, bool local)
{
    if (index < m_index.size() && m_index[index].m_used != 0)
        return true;
    if (m_free.empty()) {
        KZ_LOG_ERROR("Voice session has no free talker for member %u\n", index);
        return false;
    }
    Talker* talker = m_free.back();
    m_free.pop_back();
    talker->m_user = user;
    talker->m_session = this;
    talker->m_local = local ? 1 : 0;
    talker->m_connection = local ? nullptr : connection;
    // Grows only as far as needed: index 5 on an empty table makes six entries, with 0 to 4
    // unused.
    if (m_index.size() < index + 1)
        m_index.resize(index + 1);
    Entry& entry = m_index[index];
    entry.m_used = 1;
    entry.m_talker = talker;
    ++m_usedCount;
    if (!local && connection != nullptr)
        setVoiceHandler(connection, this);
    m_voice.addUser(user);
    return true;
}

void VoiceChatSession::stopTalker(Talker& talker)
{
    talker.m_changed = talker.m_talking;
    const bool wasTalking = talker.m_talking != 0;
    talker.m_talking = 0;
    talker.m_changeTime = time::getMilliseconds32();
    // Called while m_user is still set, since the listener is told which user stopped; the field
    // is cleared only afterwards.
    if (wasTalking && m_listener != nullptr)
        m_listener->talkingChanged(talker.m_user, false);
    talker.m_changed = 0;
    talker.m_local = 0;
    talker.m_changeTime = 0;
    talker.m_user = nullptr;
    // The talker goes back to the pool, so a timer left running could fire for its next user.
    if (talker.isPending())
        if (system::TimerManager* timers = OnlineClient::getSystemTimers())
            timers->stopTimer(&talker);
    if (talker.m_connection != nullptr) {
        setVoiceHandler(talker.m_connection, nullptr);
        talker.m_connection = nullptr;
    }
}

void VoiceChatSession::freeEntry(Entry& entry)
{
    entry.m_used = 0;
    --m_usedCount;
    // The free list is a stack, so the talker freed last is the next one reused.
    m_free.push_back(entry.m_talker);
    entry.m_talker = nullptr;
}

void VoiceChatSession::removeTalker(uint32_t index)
{
    if (index >= m_index.size() || m_index[index].m_used == 0)
        return;
    // Stop before freeing: freeEntry clears the entry's talker pointer.
    stopTalker(*m_index[index].m_talker);
    freeEntry(m_index[index]);
}

void VoiceChatSession::removeRemoteTalker(uint32_t index)
{
    if (index >= m_index.size() || m_index[index].m_used == 0)
        return;
    Talker& talker = *m_index[index].m_talker;
    if (talker.m_user != nullptr) {
        talker.m_user->m_settings.m_flags |= VoiceChat::kUserFlagIgnored;
        // The flag keeps the user listed: the voice list leaves flagged users alone.
        m_voice.removeUser(talker.m_user);
    }
    // Must come before stopTalker, which sets m_connection to null and would leave this session
    // registered as a listener.
    if (talker.m_connection != nullptr)
        talker.m_connection->removeControlListener(this);
    stopTalker(talker);
    freeEntry(m_index[index]);
}

void VoiceChatSession::removeAllTalkers()
{
    for (uint32_t i = 0; i < m_index.size(); ++i) {
        if (m_index[i].m_used == 0)
            continue;
        if (m_index[i].m_talker->m_local != 0)
            removeTalker(i);
        else
            removeRemoteTalker(i);
    }
    // The table keeps its size but every entry becomes unused; m_open is left as it was.
    for (Entry& entry : m_index)
        entry = Entry{};
    m_usedCount = 0;
    m_value = 0;
}

void VoiceChatSession::detachConnection(network::Connection& connection)
{
    connection.removeControlListener(this);
    // The connection's user id serves as the member index here, so remote talkers must be added
    // under that same number to be found.
    const uint32_t index = connection.getUserId();
    if (index >= m_index.size() || m_index[index].m_used == 0)
        return;
    Talker& talker = *m_index[index].m_talker;
    if (talker.m_connection != nullptr) {
        setVoiceHandler(talker.m_connection, nullptr);
        talker.m_connection = nullptr;
    }
}

void VoiceChatSession::setVoiceHandler(network::Connection* connection, network::Stream::EventListener* handler)
{
    // A connection without a voice stream is skipped; a null handler unbinds.
    if (network::Stream* stream = connection->getStream(kVoiceStream))
        stream->setListener(handler);
}

} // namespace kz::online
