/*
 * Stands in for the sound service in tests, with no audio output: calls change simple state and
 * many of them leave a line of text in a shared log. A test adds events to ScriptedSoundSystem,
 * lets the code under test create sources and set events on them, then checks the log, the
 * counters and the state of the sources. The service and its sources share one log and one event
 * table through shared pointers. The service also keeps a table of living sources, which each
 * source leaves in its destructor, so the service must outlive them.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"

namespace zvtest {

// What the scripted sound service knows of one event.
struct ScriptedEvent {
    float m_volume = 1.0f;  // authored volume
    float m_pitch = 0.0f;   // authored pitch
    // Parameters the event reports, in order, with their starting values.
    std::vector<std::pair<std::string, float>> m_parameters;
};

// The calls a scripted service and its sources received, one line each ("create 1", "1 play",
// "1 setEvent 1234", ...), in order.
struct SoundCallLog {
    std::vector<std::string> m_lines;

    void add(const std::string& line) { m_lines.push_back(line); }
    int count(const std::string& line) const
    {
        // Compares whole lines, so "1 play" does not count "11 play".
        return static_cast<int>(std::count(m_lines.begin(), m_lines.end(), line));
    }
    // Lines that start with the prefix.
    int countPrefix(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
            // A line shorter than the prefix does not match. To count the calls of source 1 alone,
            // pass "1 " with the space, since "1" also matches source 12.
            return line.compare(0, prefix.size(), prefix) == 0;
        }));
    }
    void clear() { m_lines.clear(); }
};

// A source of the scripted service: it plays whatever event it is given at once, records every
// call and keeps what a real source would report.
class ScriptedSource : public kz::soundsystem::Source {
public:
    // Sharing the event table rather than copying it lets a source find events added after it was
    // created.
    ScriptedSource(int id, std::shared_ptr<SoundCallLog> log, std::shared_ptr<std::map<int32_t, ScriptedEvent>> events)
        : m_id(id), m_log(std::move(log)), m_events(std::move(events))
    {
    }
    // For a source made by the service, the derived destructor runs first, so the source has
    // already left the service's table when this line is logged.
    ~ScriptedSource() override { record("delete"); }

    bool isEventLost() const override { return false; }
    float getVolume() const override { return m_volume; }
    kz::Vector3<float> getPosition() const override { return m_position; }
    kz::Vector3<float> getVelocity() const override { return m_velocity; }
    kz::Vector3<float> getOrientation() const override { return m_orientation; }
    float getBaseVolume() const override { return m_baseVolume; }
    float getPitch() const override { return m_pitch; }
    int32_t getState() const override { return m_state; }
    bool isPlaying() const override { return m_state == StatePlaying; }
    void setVolume(float volume) override
    {
        m_volume = volume;
        record("setVolume " + number(volume));
    }
    void setPosition(const kz::Vector3<float>& position) override
    {
        m_position = position;
        // Position changes are counted, not logged, so they add no lines to the log;
        // positionCount() gives the number.
        ++m_positionCount;
    }
    void setVelocity(const kz::Vector3<float>& velocity) override { m_velocity = velocity; }
    void setOrientation(const kz::Vector3<float>& orientation) override { m_orientation = orientation; }
    void setPitch(float pitch) override
    {
        m_pitch = pitch;
        record("setPitch " + number(pitch));
    }
    void setParameter(uint32_t parameterHash, float value) override
    {
        // Stored for any hash, whether or not the current event has such a parameter, until
        // setEvent moves to another event.
        m_parameterValues[parameterHash] = value;
        record("setParameter " + std::to_string(parameterHash) + " " + number(value));
    }
    // Ignored and not logged: a parameter takes its new value at once in setParameter.
    void setParameterSeekSpeed(uint32_t, float) override {}
    ParameterInfo getParameter(uint32_t parameterHash) const override
    {
        ParameterInfo info;
        auto it = m_parameterValues.find(parameterHash);
        // Finds only values given to setParameter. For a parameter not set since the last event
        // change, the result is a default ParameterInfo, not the event's starting value;
        // getParameters does report that one.
        if (it != m_parameterValues.end())
            info.m_value = it->second;
        return info;
    }
    void getParameters(kz::DynamicArray<kz::HashKey>& names, kz::DynamicArray<float>& values) const override
    {
        auto event = m_events->find(m_event);
        // Without a known event both arrays stay as the caller passed them. The iterator is read
        // only after this check.
        if (!m_bound || event == m_events->end())
            return;
        for (const auto& [name, start] : event->second.m_parameters) {
            // Values are stored under the hash alone, so the name is hashed here to find the one
            // set through setParameter.
            const kz::HashKey key(name.c_str(), true);
            auto current = m_parameterValues.find(key.getHash());
            names.pushBack(key);
            // A set value wins over the starting one: a parameter that starts at 0.5 and was set
            // to 0.8 is reported as 0.8. One push to each array keeps names and values matched by
            // index.
            values.pushBack(current != m_parameterValues.end() ? current->second : start);
        }
    }
    void play() override
    {
        record("play");
        // The call is logged even when no known event is set, but the state then stays as it was.
        // A paused source goes back to playing here.
        if (m_bound && m_state != StatePlaying)
            m_state = StatePlaying;
    }
    void stop() override
    {
        record("stop");
        if (m_bound)
            m_state = StateStopped;
    }
    void pause() override
    {
        // Only a playing source can be paused, and the call leaves no line in the log.
        if (m_state == StatePlaying)
            m_state = StatePaused;
    }
    void restart() override {}
    void keyOff(const kz::HashKey& parameterName) override
    {
        record("keyOff " + std::to_string(parameterName.getHash()));
    }
    void setEvent(int32_t eventHash, bool) override
    {
        record("setEvent " + std::to_string(eventHash));
        // Setting the same known event again is logged but keeps the state, volume, pitch and
        // parameter values, so a playing source plays on. An unknown event is looked up again
        // instead, and is found if addEvent has added it meanwhile.
        if (m_bound && eventHash == m_event)
            return;
        m_event = eventHash;
        auto event = m_events->find(eventHash);
        // The hash is kept even when the event is unknown, so getEventHash() returns it although
        // play() will not start anything.
        m_bound = event != m_events->end();
        m_parameterValues.clear();
        // The authored volume goes to the base volume and the source's own volume returns to 1.
        // For an event with volume 0.5 and pitch 2, getBaseVolume() gives 0.5, getVolume() 1 and
        // getPitch() 2.
        m_baseVolume = m_bound ? event->second.m_volume : 1.0f;
        m_volume = 1.0f;
        // An unknown event leaves the earlier pitch in place.
        if (m_bound)
            m_pitch = event->second.m_pitch;
        // A change of event does not carry playback over: play() must be called again.
        m_state = StateStopped;
    }
    int32_t getEventHash() const override { return m_event; }
    void addFlags(uint32_t bits) override { m_flags |= bits; }
    void removeFlags(uint32_t bits) override { m_flags &= ~bits; }
    uint32_t getFlags() const override { return m_flags; }
    void setFlags(uint32_t bits) override { m_flags = bits; }
    void setUserValue(int32_t value) override { m_userValue = value; }
    int32_t getUserValue() const override { return m_userValue; }
    // Time does not move the state: a playing source never ends by itself, only through stop(),
    // pause() or a change of event.
    void update(float) override { ++m_updates; }

    int id() const { return m_id; }
    int positionCount() const { return m_positionCount; }
    int updates() const { return m_updates; }

private:
    static std::string number(float value)
    {
        char text[32];
        // %g drops trailing zeros, so a volume of 1.0f is logged as "setVolume 1" and 0.5f as
        // "setVolume 0.5". Expected lines in tests must use this form.
        std::snprintf(text, sizeof(text), "%g", value);
        return text;
    }
    void record(const std::string& call) { m_log->add(std::to_string(m_id) + " " + call); }

    int m_id;
    std::shared_ptr<SoundCallLog> m_log;
    std::shared_ptr<std::map<int32_t, ScriptedEvent>> m_events;
    int32_t m_event = 0;
    // Whether the last setEvent found its event in the table.
    bool m_bound = false;
    int32_t m_state = StateNone;
    uint32_t m_flags = 0;
    int32_t m_userValue = 0;
    float m_baseVolume = 1.0f;
    float m_volume = 1.0f;
    float m_pitch = 1.0f;
    kz::Vector3<float> m_position;
    kz::Vector3<float> m_velocity;
    kz::Vector3<float> m_orientation;
    std::map<uint32_t, float> m_parameterValues;
    int m_positionCount = 0;
    int m_updates = 0;
};

// A sound service driven by the test: it knows the events added with addEvent, hands out
// ScriptedSources and records every call in its log. Silent (not initialised) on request.
class ScriptedSoundSystem : public kz::soundsystem::SoundSystem {
public:
    ScriptedSoundSystem() = default;

    // Makes the event known; returns its id (the hash of its name).
    int32_t addEvent(const char* name, const ScriptedEvent& event = ScriptedEvent())
    {
        // The signed cast turns hashes above 0x7FFFFFFF into negative ids, and setEvent logs them
        // that way. loadEvent casts in the same way, so the ids agree. Adding a name again
        // replaces its event.
        const int32_t id = static_cast<int32_t>(kz::hashString(name));
        (*m_events)[id] = event;
        return id;
    }
    // Acts on later init, loadEvent and createSource calls; sources already made go on working.
    void setInitialised(bool initialised) { m_initialised = initialised; }
    SoundCallLog& log() { return *m_log; }
    // The source made by the n-th createSource (1-based), while it lives.
    ScriptedSource* source(int id) const
    {
        auto it = m_sources.find(id);
        // Null for a number not yet handed out as well as for a source already deleted.
        return it != m_sources.end() ? it->second : nullptr;
    }
    // Deleted sources still count: after three creations the next number is 4, and this returns 3.
    int createdSources() const { return m_nextSource - 1; }

    bool init(const kz::String&) override { return m_initialised; }
    void setListenerPosition(const kz::Vector3<float>& position) override { m_listenerPosition = position; }
    void setListenerOrientation(const kz::Vector3<float>& forward, const kz::Vector3<float>& up) override
    {
        m_listenerForward = forward;
        m_listenerUp = up;
    }
    void setListenerVelocity(const kz::Vector3<float>& velocity) override { m_listenerVelocity = velocity; }
    kz::Vector3<float> getListenerPosition() const override { return m_listenerPosition; }
    kz::Vector3<float> getListenerForward() const override { return m_listenerForward; }
    int32_t setReverbPreset(const kz::String&) override { return 0; }
    void resetReverb() override {}
    // Reverb: the named presets the service knows (others leave the record as it was), and every
    // record it was told to apply, in order; both calls are logged with the name or nothing.
    void addReverbPreset(const char* name, const kz::soundsystem::ReverbProperties& properties)
    {
        m_reverbPresets[name] = properties;
    }
    void getReverbPreset(const kz::String& name, kz::soundsystem::ReverbProperties& properties) override
    {
        // Built from pointer and length, so the text ends where the string's own length says.
        const std::string text(name.getData(), name.getLength());
        m_log->add("getReverbPreset " + text);
        auto it = m_reverbPresets.find(text);
        if (it != m_reverbPresets.end())
            properties = it->second;
    }
    void setReverbProperties(const kz::soundsystem::ReverbProperties& properties) override
    {
        m_log->add("setReverbProperties");
        m_appliedReverbs.push_back(properties);
    }
    const std::vector<kz::soundsystem::ReverbProperties>& appliedReverbs() const { return m_appliedReverbs; }
    int32_t loadEvent(const kz::HashKey& name) override
    {
        m_log->add("loadEvent " + std::string(name.getName().getData(), name.getName().getLength()));
        // Checked after logging, so attempts on a silent service still show in the log. The result
        // -1 stands for both a silent service and an unknown event.
        if (!m_initialised)
            return -1;
        const int32_t id = static_cast<int32_t>(name.getHash());
        return m_events->count(id) != 0 ? id : -1;
    }
    kz::soundsystem::Source* createSource() override
    {
        // Checked before logging, unlike in loadEvent: a refused creation leaves no line and uses
        // up no number.
        if (!m_initialised)
            return nullptr;
        const int id = m_nextSource++;
        m_log->add("create " + std::to_string(id));
        auto* source = new TrackedSource(id, m_log, m_events, this);
        // The table holds a plain pointer for source() and update(); the caller owns the source
        // and deletes it.
        m_sources[id] = source;
        return source;
    }
    void update(float step) override
    {
        // Runs in order of creation. A source's update only counts, so the table does not change
        // during the loop.
        for (auto& [id, source] : m_sources)
            source->update(step);
    }
    // The last volume set on each category, and how many sets reached the service.
    void setCategoryVolume(const char* name, float volume) override
    {
        m_categoryVolumes[name] = volume;
        // Counts each call, even one that repeats the same volume.
        ++m_categorySets;
    }
    float getCategoryVolume(const char* name) override
    {
        auto it = m_categoryVolumes.find(name);
        // A category that was never set reads as 0, and reading does not add it to the table.
        return it != m_categoryVolumes.end() ? it->second : 0.0f;
    }
    int categorySets() const { return m_categorySets; }
    void stopCategory(const char* name) override { m_log->add(std::string("stopCategory ") + name); }
    // Logged as "setMusicParameter <name> <value>".
    void setMusicParameter(const char* name, float value) override
    {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", value);
        m_log->add(std::string("setMusicParameter ") + name + " " + text);
    }
    // Does not return what setMusicParameter was given; tests check those values in the log.
    float getMusicParameter(const char*) override { return 0.0f; }
    void stopAllSources(bool onlyAutoReleased) override
    {
        // Only logged: the sources keep their state. An argument of true gives "stopAllSources 1".
        m_log->add(std::string("stopAllSources ") + (onlyAutoReleased ? "1" : "0"));
    }
    bool isInitialised() const override { return m_initialised; }

private:
    // Leaves the service's table when its owner deletes it.
    class TrackedSource : public ScriptedSource {
    public:
        TrackedSource(int id, std::shared_ptr<SoundCallLog> log, std::shared_ptr<std::map<int32_t, ScriptedEvent>> events,
                      ScriptedSoundSystem* owner)
            : ScriptedSource(id, std::move(log), std::move(events)), m_owner(owner)
        {
        }
        // Removes the entry so that source() and update() do not meet a dangling pointer. The id
        // is still readable because the base part is destroyed after this body.
        ~TrackedSource() override { m_owner->m_sources.erase(id()); }

    private:
        ScriptedSoundSystem* m_owner;
    };

    bool m_initialised = true;
    kz::Vector3<float> m_listenerPosition;
    kz::Vector3<float> m_listenerForward{0.0f, 0.0f, 1.0f};
    kz::Vector3<float> m_listenerUp{0.0f, 1.0f, 0.0f};
    kz::Vector3<float> m_listenerVelocity;
    std::shared_ptr<SoundCallLog> m_log = std::make_shared<SoundCallLog>();
    std::shared_ptr<std::map<int32_t, ScriptedEvent>> m_events = std::make_shared<std::map<int32_t, ScriptedEvent>>();
    // Living sources by number; does not own them.
    std::map<int, ScriptedSource*> m_sources;
    int m_nextSource = 1;
    std::map<std::string, kz::soundsystem::ReverbProperties> m_reverbPresets;
    std::map<std::string, float> m_categoryVolumes;
    int m_categorySets = 0;
    std::vector<kz::soundsystem::ReverbProperties> m_appliedReverbs;
};

} // namespace zvtest
