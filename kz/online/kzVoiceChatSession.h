#pragma once

#include "kz/network/kzConnection.h"
#include "kz/network/kzStream.h"
#include "kz/system/kzSoftwareTimer.h"
#include "kz/thread/kzSpinCriticalSection.h"

#include <cstdint>
#include <vector>

namespace kz::online {

class User;
class VoiceChat;

// The talkers of one voice session, local ones and remote ones bound to a member's connection,
// indexed by the session's member index. No audio is captured, sent or played: received voice data
// is ignored and nothing marks a talker as talking, so the talking-state listener only hears of a
// talker that stops while talking.
class VoiceChatSession : public network::Stream::EventListener, public network::Connection::ControlEventListener {
public:
    static constexpr uint32_t kMaxTalkers = 32;
    // The connections' voice stream.
    static constexpr int32_t kVoiceStream = 15;

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void talkingChanged(User* user, bool talking) = 0;
    };

    class Talker : public system::SoftwareTimer {
    public:
        Talker() = default;
        ~Talker() = default;
        // Tells the session's listener once more when it falls due while the talker talks.
        void onTimeout(uint32_t now) override;

        uint8_t m_talking = 0;
        uint8_t m_changed = 0;
        uint8_t m_local = 0;
        uint32_t m_changeTime = 0;
        User* m_user = nullptr;
        VoiceChatSession* m_session = nullptr;
        network::Connection* m_connection = nullptr;
    };

    explicit VoiceChatSession(VoiceChat& voice);
    ~VoiceChatSession() override;
    VoiceChatSession(const VoiceChatSession&) = delete;
    VoiceChatSession& operator=(const VoiceChatSession&) = delete;

    // Stream listener: received voice data is ignored.
    void onStreamDataAvailable(network::Stream&) override {}
    // Connection listener: a lost connection's talker lets go of it.
    void onDisconnected(network::Connection& connection, uint8_t) override { detachConnection(connection); }
    void onConnectionError(network::Connection& connection, uint8_t) override { detachConnection(connection); }

    void open(uint32_t value);
    void removeAllTalkers();
    // True when the index holds a talker (an index in use is kept as it is); false, with an error
    // line, when all 32 talkers are taken.
    bool addLocalTalker(uint32_t index, User* user);
    bool addRemoteTalker(uint32_t index, User* user, network::Connection* connection);
    void removeTalker(uint32_t index);
    void removeRemoteTalker(uint32_t index);
    void detachConnection(network::Connection& connection);

    void setEventListener(EventListener* listener) { m_listener = listener; }
    uint32_t getUsedCount() const { return m_usedCount; }
    uint32_t getFreeTalkers() const { return static_cast<uint32_t>(m_free.size()); }
    // The talker at the index; null when the entry is free.
    const Talker* getTalker(uint32_t index) const;
    uint32_t getValue() const { return m_value; }
    bool isOpen() const { return m_open; }

private:
    struct Entry {
        uint8_t m_used = 0;
        Talker* m_talker = nullptr;
    };

    bool addTalker(uint32_t index, User* user, network::Connection* connection, bool local);
    void stopTalker(Talker& talker);
    void freeEntry(Entry& entry);
    static void setVoiceHandler(network::Connection* connection, network::Stream::EventListener* handler);

    VoiceChat& m_voice;
    Talker m_pool[kMaxTalkers];
    std::vector<Talker*> m_free;
    std::vector<Entry> m_index;
    uint32_t m_usedCount = 0;
    uint32_t m_value = 0;
    bool m_open = false;
    EventListener* m_listener = nullptr;
    // Kept for the voice data path; the bookkeeping runs on the online components' thread.
    thread::SpinCriticalSection m_lock;
};

} // namespace kz::online
