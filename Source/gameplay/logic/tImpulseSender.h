#pragma once

#include "kz/base/kzDynamicArray.h"

#include <cstdint>

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

namespace TriggerSystem {

class ChunkReferences;
class ImpulseListener;

// The sending half of a trigger-system node: up to eight outputs, each linked to a listener or
// empty, with the tick of the last impulse sent through it.
class ImpulseSender {
public:
    static constexpr uint32_t kMaxOutputs = 8;
    // Deeper deliveries are refused; a chain started at 0 reaches at most 501 listeners.
    static constexpr int32_t kMaxDepth = 500;

    // outputCount is 1..8 (clamped into that range).
    ImpulseSender(kz::BaseObject* object, uint32_t outputCount);
    // Every output is unlinked.
    virtual ~ImpulseSender() = 0;
    ImpulseSender(const ImpulseSender&) = delete;
    ImpulseSender& operator=(const ImpulseSender&) = delete;

    virtual kz::BaseObject* getObject() const { return m_senderObject; }
    // Delivers an impulse through the output, depth first: the listener acts, then passes it on
    // through its own outputs one level deeper; the output's send time is written afterwards.
    virtual void sendImpulse(uint32_t output, int32_t depth);
    virtual void setEnabled(bool enabled);

    // Unlinks every output, forgets their send times, enables the node.
    void clearOutputs();
    void resetSendTimes();
    // index must be below the output count; null unlinks the output.
    void setOutput(uint32_t index, ImpulseListener* listener);
    // Output i links to the listener of objects[i] (none when the object has no listener).
    void setOutputs(const kz::DynamicArray<kz::BaseObject*>& objects);
    // The lowest output linked to the listener, else -1.
    int32_t findOutput(const ImpulseListener* listener) const;
    uint32_t countLinkedOutputs() const;
    // Clears every output that points at the listener; with forget the listener also forgets
    // this sender.
    void unlinkListener(ImpulseListener* listener, bool forget);
    void copyOutputsFrom(const ImpulseSender& source);
    void refreshEditorTint();
    // The link lines to the linked listeners, and the send pulse tint of the node's object.
    void drawOutputLinks();

    // The sender record of the trigger-system chunk, always in the newest form.
    void saveOutputs(kz::ByteWriter& out, const ChunkReferences& references) const;
    // The sender record of the chunk version; 0, or 1025 for a record cut short or (version 7 and
    // above) a count above the output count, before any output is touched.
    int32_t loadOutputs(kz::ByteReader& in, ChunkReferences& references, int32_t version);

    ImpulseListener* const* getOutputs() const { return m_outputs; }
    ImpulseListener* getOutput(uint32_t index) const { return index < m_outputCount ? m_outputs[index] : nullptr; }
    uint32_t getOutputCount() const { return m_outputCount; }
    int32_t getLastSendTick(uint32_t index) const { return index < m_outputCount ? m_lastSendTick[index] : 0; }
    bool isEnabled() const { return m_enabled != 0; }

private:
    void unlinkOutput(uint32_t index);

    ImpulseListener* m_outputs[kMaxOutputs] = {}; // not owned
    uint32_t m_outputCount;
    int32_t m_lastSendTick[kMaxOutputs];
    kz::BaseObject* m_senderObject; // not owned
    uint8_t m_enabled = 1;
};

// The sending part of an event (listener kind 1) or a filter (kind 0); null for other kinds.
ImpulseSender* senderPartOf(ImpulseListener* listener);

} // namespace TriggerSystem
