/*
 * Runs a Squirrel script as part of a node's update and saves the script and its state in the
 * object's record. setScript compiles the text and provides the environment table. On each update
 * takeRunTurn decides whether a run is due, and runScript passes the value to the script and back
 * through the process-wide CurrentContext. reportRun counts the failures that finally stop the
 * script. The environment is saved as script text, which is compiled and run against a table to
 * restore it, so loading a record also executes code.
 */
#include "kz/graphics/engine/kzScriptObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/script/kzScriptValue.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/system/kzServiceRegistry.h"

#include <string>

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
    // With the last value copied too, a copy whose run is already spent waits until an update has
    // seen m_execute at zero or below and it rises again.
    copy->m_lastExecute = m_lastExecute;
    copy->m_value = m_value;
    // setScript drops the compiled script, so the shared one can be assigned only after this call.
    // The call also gives the copy a table of its own.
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
    // The limit is the largest length two bytes can hold. The check comes before the fields of
    // this class are written, but the base part is already in the stream.
    if (!environmentText(environment) || static_cast<int>(environment.size()) > kMaxEnvironmentLength) {
        KZ_LOG_ERROR("the script environment of %zu bytes does not fit the record\n", environment.size());
        return false;
    }
    const int length = static_cast<int>(environment.size());
    // Always little-endian, whatever order the stream swaps to.
    uint8_t lengthBytes[kEnvironmentLengthBytes] = {};
    ByteWriter(lengthBytes, kEnvironmentLengthBytes).u16(static_cast<uint16_t>(length));
    ByteWriter out(stream);
    // read takes the fields back in exactly this order, so a change to one needs the same change
    // in the other.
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
    // Two four-byte floats and the one-byte flag.
    if (!in.need(9))
        return false;
    in.readF32(m_execute);
    in.readF32(m_value);
    m_runEveryUpdate = in.boolean();
    HashKey script;
    if (!script.load(in))
        return false;
    // This has to come before the environment is restored, because it makes the table that the
    // text is run against. A table the object already has is kept.
    setScript(script);

    uint8_t lengthBytes[kEnvironmentLengthBytes] = {};
    if (in.bytes(lengthBytes, kEnvironmentLengthBytes) != kEnvironmentLengthBytes)
        return false;
    const int length = ByteReader(lengthBytes, kEnvironmentLengthBytes).u16();
    // Checked before the buffer is allocated, so a record that ends early is refused here.
    if (!in.need(length))
        return false;
    std::vector<char> environment(static_cast<size_t>(length));
    in.bytes(environment.data(), length);
    if (length > 0)
        restoreEnvironment(environment);

    // Tags after the environment carry no data.
    for (;;) {
        // Tags other than the end tag are skipped. The stream state is tested before the tag, so
        // the result of a failed read is not taken for the end tag, and a stream that runs out
        // ends the loop.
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
    // takeRunTurn stands first so that it follows m_execute even while no script can run. A rise
    // seen in that time is used up and does not start a run later.
    if (takeRunTurn() && m_compiledScript != nullptr && m_failedRuns < kMaxFailedRuns)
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
    // For any other name the field is still null here, and bindFloatProperty decides the result.
    return bindFloatProperty(link, this, nameHash, field);
}

void ScriptObject::setScript(const HashKey& script)
{
    m_script = script;
    // Cleared before compiling, so an empty text or one that fails to compile leaves no script to
    // run instead of the previous one.
    m_compiledScript.reset();
    // New text lets a stopped script run again; the flags that limit logging stay set for the
    // object's life.
    m_failedRuns = 0;
    const String& source = m_script.getName();
    if (!source.isEmpty())
        m_compiledScript = compileText(source.getData(), source.getLength(), kSourceName);
    // An existing table survives a change of script, and with it the state the earlier script
    // stored.
    if (m_environment == nullptr)
        m_environment = makeTable();
}

bool ScriptObject::takeRunTurn()
{
    // Falling to zero or below arms the next run. With m_execute at 1, 1, 0, 1 over four updates
    // and a last value of 0 at the start, the script runs on the first and the fourth.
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
    CurrentContext* context = getService<CurrentContext>();
    // Without the record the script still runs, but m_value is neither offered to it nor taken
    // back.
    if (context != nullptr) {
        context->m_currentObject = this;
        context->m_currentValue = m_value;
        context->m_currentTickLength = seconds;
    }
    // A script error does not leave the update; the value the script set before it stays. The
    // object holds itself for the run, since the script may take it out of its tree.
    const kz::Ref<ScriptObject> self(this);
    std::string error;
    bool aborted = false;
    const bool ran = callWithThis(m_compiledScript, m_environment, error, &aborted);
    if (context != nullptr) {
        m_value = context->m_currentValue;
        // No later script reaches this object through the record.
        context->m_currentObject = nullptr;
    }
    // The object is still held by self here, so its members can be used even if the script removed
    // it from its tree.
    reportRun(ran, error, aborted);
}

void ScriptObject::reportRun(bool ran, const std::string& error, bool aborted)
{
    if (ran) {
        // Only failures in a row count: two failures, a success and two more failures do not stop
        // the script.
        m_failedRuns = 0;
        return;
    }
    // A run its budget ended is no failure of the script: the next tick runs it again under the
    // same budget.
    if (aborted) {
        if (!m_abortLogged)
            KZ_LOG_WARNING("script object '%s': a run was ended by its budget (%s); further ones of this object are not logged\n",
                           getName().getName().getData(), error.c_str());
        m_abortLogged = true;
        return;
    }
    ++m_failedRuns;
    if (!m_failureLogged)
        KZ_LOG_WARNING("script object '%s': the script failed (%s); further failures of this object are not logged\n",
                       getName().getName().getData(), error.c_str());
    m_failureLogged = true;
    // Equality is enough to log this once per stop, because update starts no further run until
    // setScript clears the count.
    if (m_failedRuns == kMaxFailedRuns)
        KZ_LOG_WARNING("script object '%s': %d failed runs in a row, the script stops until its text is set again\n",
                       getName().getName().getData(), kMaxFailedRuns);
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
    // Kept first, so that without a table the text stays available and write can save it
    // unchanged.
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

// ---- Script engine steps: the current machine's; with none, texts are kept and nothing runs ----

namespace {

using script::ScriptValue;

bool compileWith(SquirrelVirtualMachine& machine, const char* text, int length, SquirrelObject& out, SquirrelError& error)
{
    // A negative length would become a huge size in the cast below, so it is refused together with
    // texts that are too long.
    if (length < 0 || length > String::kMaxLength) {
        error.set(SquirrelVirtualMachine::kTooLong);
        return false;
    }
    // The machine reads a text up to its first NUL.
    const std::string bytes(text, static_cast<size_t>(length));
    return machine.compileScript(String(bytes.c_str()), out, error);
}

} // namespace

ScriptObject::ScriptHandle ScriptObject::compileText(const char* text, int length, const char* sourceName)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    if (machine == nullptr)
        return nullptr;
    SquirrelObject function;
    SquirrelError error;
    if (!compileWith(*machine, text, length, function, error)) {
        KZ_LOG_WARNING("%s: the script does not compile: %s\n", sourceName, error.getText());
        return nullptr;
    }
    return std::make_shared<ScriptValue>(function);
}

bool ScriptObject::callWithThis(const ScriptHandle& closure, const ScriptHandle& table, std::string& error, bool* aborted)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    // aborted is written only after a run that failed, so the caller has to set it beforehand, as
    // runScript does.
    if (machine == nullptr || closure == nullptr || table == nullptr) {
        error = "no script machine";
        return false;
    }
    SquirrelObject result;
    SquirrelError failure;
    if (machine->run(*closure, *table, result, failure))
        return true;
    error = failure.getText();
    if (aborted != nullptr)
        *aborted = failure.wasAborted();
    return false;
}

ScriptObject::ScriptHandle ScriptObject::makeTable()
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    if (machine == nullptr)
        return nullptr;
    return std::make_shared<ScriptValue>(machine->createTable());
}

bool ScriptObject::serialiseTable(const ScriptHandle& table, std::vector<char>& text)
{
    text.clear();
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    // With nothing to serialise the text is empty and the call still succeeds, so write stores a
    // length of zero.
    if (machine == nullptr || table == nullptr)
        return true;
    const String written = machine->serializeObject(*table);
    text.assign(written.getData(), written.getData() + written.getLength());
    return true;
}

bool ScriptObject::restoreTable(const ScriptHandle& table, const std::vector<char>& text)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    if (machine == nullptr || table == nullptr)
        return false;
    SquirrelObject function;
    SquirrelError error;
    if (!compileWith(*machine, text.data(), static_cast<int>(text.size()), function, error)) {
        KZ_LOG_WARNING("script environment does not compile: %s\n", error.getText());
        return false;
    }
    SquirrelObject result;
    // What ran before an error stays in the table.
    if (!machine->run(function, *table, result, error))
        KZ_LOG_WARNING("script environment stopped: %s\n", error.getText());
    return true;
}

} // namespace kz::graphics::engine
