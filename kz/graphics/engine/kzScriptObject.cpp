#include "kz/graphics/engine/kzScriptObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzAnimationValueLink.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

namespace {

constexpr float kInitialRadius = 1.0f;
constexpr uint8_t kTagEnd = 0;
// The environment length is two raw little-endian bytes, whatever the stream's byte order.
constexpr int kEnvironmentLengthBytes = 2;
constexpr int kMaxEnvironmentLength = 0xFFFF;

} // namespace

ScriptObject::ScriptObject() : GraphicsObject(OBJECT_TYPE_SCRIPT)
{
    m_radius = kInitialRadius;
}

ScriptObject::~ScriptObject() = default;

BaseObject* ScriptObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new ScriptObject();
    copy->copyFrom(*this);
    copy->m_execute = m_execute;
    copy->m_lastExecute = m_lastExecute;
    copy->m_value = m_value;
    copy->setScript(HashKey());
    copy->m_compiledScript = m_compiledScript;
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

void ScriptObject::updateTransformMatrix()
{
    TransformRules rules{false, true, true};
    rules.clearEulerAfterConversion = true;
    rules.withScale = false;
    updateTransformWith(rules);
}

float ScriptObject::getBoundingRadius(bool flag)
{
    return flag ? 0.0f : GraphicsObject::getBoundingRadius(false);
}

bool ScriptObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    std::vector<char> environment;
    if (!environmentText(environment) || static_cast<int>(environment.size()) > kMaxEnvironmentLength) {
        KZ_LOG_ERROR("the script environment of %zu bytes does not fit the record\n", environment.size());
        return false;
    }
    const int length = static_cast<int>(environment.size());
    // Always little-endian, whatever order the stream swaps to.
    uint8_t lengthBytes[kEnvironmentLengthBytes] = {};
    ByteWriter(lengthBytes, kEnvironmentLengthBytes).u16(static_cast<uint16_t>(length));
    ByteWriter out(stream);
    out.f32(m_execute).f32(m_value).boolean(m_runEveryUpdate);
    m_script.save(out);
    out.bytes(lengthBytes, kEnvironmentLengthBytes);
    out.bytes(environment.data(), length);
    out.u8(kTagEnd);
    return out.ok();
}

bool ScriptObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    ByteReader in(stream);
    in.setNonFinite(NonFinite::Replace);
    if (!in.need(9))
        return false;
    in.readF32(m_execute);
    in.readF32(m_value);
    m_runEveryUpdate = in.boolean();
    HashKey script;
    if (!script.load(in))
        return false;
    setScript(script);

    uint8_t lengthBytes[kEnvironmentLengthBytes] = {};
    if (in.bytes(lengthBytes, kEnvironmentLengthBytes) != kEnvironmentLengthBytes)
        return false;
    const int length = ByteReader(lengthBytes, kEnvironmentLengthBytes).u16();
    if (!in.need(length))
        return false;
    std::vector<char> environment(static_cast<size_t>(length));
    in.bytes(environment.data(), length);
    if (length > 0)
        restoreEnvironment(environment);

    // Tags after the environment carry no data.
    for (;;) {
        const uint8_t tag = in.u8();
        if (!in.ok())
            return false;
        if (tag == kTagEnd)
            return true;
    }
}

void ScriptObject::update(float seconds)
{
    updateChildren(seconds);
    if (takeRunTurn() && m_compiledScript != nullptr)
        runScript(seconds);
}

bool ScriptObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    static const uint32_t s_executeHash = hashString("m_execute");
    static const uint32_t s_valueHash = hashString("m_value");
    float* field = nullptr;
    if (nameHash == s_executeHash)
        field = &m_execute;
    else if (nameHash == s_valueHash)
        field = &m_value;
    return bindFloatProperty(link, this, nameHash, field);
}

void ScriptObject::setScript(const HashKey& script)
{
    m_script = script;
    m_compiledScript.reset();
    const String& source = m_script.getName();
    if (!source.isEmpty())
        m_compiledScript = compileText(source.getData(), source.getLength(), kSourceName);
    if (m_environment == nullptr)
        m_environment = makeTable();
}

bool ScriptObject::takeRunTurn()
{
    if (m_execute <= 0.0f && m_lastExecute > 0.0f)
        m_lastExecute = m_execute;
    const bool run = (m_execute > 0.0f && m_lastExecute <= 0.0f) || m_runEveryUpdate;
    if (run)
        m_lastExecute = m_execute;
    return run;
}

void ScriptObject::runScript(float seconds)
{
    // One process-wide record: script objects run one at a time.
    CurrentContext* context = getServiceAs<CurrentContext>(ServiceCurrentContext);
    if (context != nullptr) {
        context->m_currentObject = this;
        context->m_currentValue = m_value;
        context->m_currentTickLength = seconds;
    }
    // A script error is logged by the call and does not leave the update.
    callWithThis(m_compiledScript, m_environment);
    if (context != nullptr)
        m_value = context->m_currentValue;
}

bool ScriptObject::environmentText(std::vector<char>& text) const
{
    text.clear();
    if (m_environment != nullptr)
        return serialiseTable(m_environment, text);
    text = m_environmentRecord;
    return true;
}

void ScriptObject::restoreEnvironment(const std::vector<char>& text)
{
    m_environmentRecord = text;
    if (m_environment == nullptr)
        return;
    if (restoreTable(m_environment, text)) {
        m_environmentRecord.clear();
        return;
    }
    // A text that does not restore leaves an empty table.
    m_environment = makeTable();
    m_environmentRecord.clear();
}

// ---- Script engine steps: nothing runs until the script engine provides them ----

ScriptObject::ScriptHandle ScriptObject::compileText(const char*, int, const char*)
{
    return nullptr;
}

bool ScriptObject::callWithThis(const ScriptHandle&, const ScriptHandle&)
{
    return false;
}

ScriptObject::ScriptHandle ScriptObject::makeTable()
{
    return nullptr;
}

bool ScriptObject::serialiseTable(const ScriptHandle&, std::vector<char>& text)
{
    text.clear();
    return true;
}

bool ScriptObject::restoreTable(const ScriptHandle&, const std::vector<char>&)
{
    return false;
}

} // namespace kz::graphics::engine
