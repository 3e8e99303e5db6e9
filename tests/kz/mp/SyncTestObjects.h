#pragma once

// Objects for the state synchroniser's tests: a local object along a straight line, a remote
// object that counts its loads, and helpers that build update messages.

#include "kz/base/kzMessageStream.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/mp/kzLocalObject.h"
#include "kz/mp/kzRemoteObject.h"
#include "kz/mp/kzStateMessages.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace synctest {

using kz::Vector3;

// At tick t its state is start + velocity * t / 60, sampled when the synchroniser sets its tick.
class PathObject : public kz::mp::LocalObject {
public:
    PathObject(uint32_t id, Vector3<float> start, Vector3<float> velocity) : m_start(start), m_velocity(velocity)
    {
        setId(id);
    }
    void setTick(uint32_t tick) override
    {
        LocalObject::setTick(tick);
        m_ticks.push_back(tick);
        m_currentState.m_tick = tick;
        m_currentState.m_position = at(tick);
        m_currentState.m_linearVelocity = m_velocity;
    }
    void saveState(kz::mp::StateWriter& writer) override
    {
        LocalObject::saveState(writer);
        for (int i = 0; i < m_extraBytes; ++i)
            writer.u8(static_cast<uint8_t>(i));
    }
    Vector3<float> at(uint32_t tick) const { return m_start + m_velocity * (static_cast<float>(tick) / 60.0f); }
    // The bytes saveState writes now.
    std::vector<uint8_t> saved()
    {
        std::vector<uint8_t> bytes(8192);
        kz::mp::StateWriter writer(bytes.data(), static_cast<int>(bytes.size()));
        saveState(writer);
        bytes.resize(static_cast<size_t>(writer.position()));
        return bytes;
    }

    std::vector<uint32_t> m_ticks;
    // Written after the state, to make it longer.
    int m_extraBytes = 0;

private:
    Vector3<float> m_start;
    Vector3<float> m_velocity;
};

// Drives nothing; counts the states given to it.
class RecordingRemote : public kz::mp::RemoteObject {
public:
    explicit RecordingRemote(uint32_t id) { setId(id); }
    void applyState() override {}
    void setInitialState(kz::mp::StateReader& reader, uint32_t tick) override
    {
        ++m_loads;
        RemoteObject::setInitialState(reader, tick);
    }
    int m_loads = 0;
};

// The 52 bytes of a plain object state at a position with a velocity.
inline std::vector<uint8_t> stateBytes(Vector3<float> position, Vector3<float> velocity = {})
{
    std::vector<uint8_t> bytes(52);
    kz::mp::StateWriter writer(bytes.data(), 52);
    writer.vector(position).vector(velocity).quaternion(kz::Quaternion<float>(0, 0, 0, 1)).vector(Vector3<float>());
    return bytes;
}

inline std::vector<uint8_t> compressed(const std::vector<uint8_t>& block)
{
    std::vector<uint8_t> out(block.size() + 256);
    const int n = kz::compression::CompressorZLIB().compressToBuffer(block.data(), static_cast<int>(block.size()),
                                                                    out.data(), static_cast<int>(out.size()), 255, 191);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// An update as the handler hands it over: the ids and a payload.
inline void fillUpdate(kz::TMessageStream<kz::mp::MessageStateUpdate>& m, uint32_t tick,
                       const std::vector<uint16_t>& ids, const std::vector<uint8_t>& payload)
{
    m.m_tick = tick;
    m.m_idCount = 0;
    for (uint16_t id : ids)
        m.addId(id);
    m.setPayload(payload.data(), static_cast<uint32_t>(payload.size()));
}

inline std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace synctest
