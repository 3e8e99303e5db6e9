#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz {

namespace script {
// A value held by the script engine (a compiled closure or a table); copies of the pointer share it.
class ScriptValue;
} // namespace script

namespace graphics::engine {

// A node without geometry that runs a script in its update: once each time "m_execute" rises
// above zero, or on every update. The script sees this object, "m_value" and the time step
// through the current-object record (service 18) and keeps its own state in an environment table
// that is saved with the object.
class ScriptObject : public GraphicsObject {
public:
    using ScriptHandle = std::shared_ptr<script::ScriptValue>;

    // Failed runs in a row after which the script no longer runs.
    static constexpr int kMaxFailedRuns = 3;

    // The source name scripts of objects are compiled under.
    static constexpr const char* kSourceName = "console_buffer";

    ScriptObject();
    ~ScriptObject() override;

    // ---- Virtual operations ----
    // The copy shares the compiled script but starts with an empty script text, a fresh
    // environment and runEveryUpdate clear.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // No OBJECT_FLAG_DO_NOT_TRANSFORM test; Euler angles become the rotation and their flag is
    // cleared; the local matrix carries no scale.
    void updateTransformMatrix() override;
    float getBoundingRadius(bool flag) override;
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // The children first, then the script when the run rule allows.
    void update(float seconds) override;
    // "m_execute" and "m_value" only.
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;

    // Keeps the key (its kept name is the source), compiles it and makes an environment when
    // there is none.
    void setScript(const HashKey& script);
    const HashKey& getScript() const { return m_script; }
    bool hasCompiledScript() const { return m_compiledScript != nullptr; }
    const ScriptHandle& getCompiledScript() const { return m_compiledScript; }
    const ScriptHandle& getEnvironment() const { return m_environment; }

    float getExecute() const { return m_execute; }
    void setExecute(float value) { m_execute = value; }
    float getValue() const { return m_value; }
    void setValue(float value) { m_value = value; }
    bool getRunEveryUpdate() const { return m_runEveryUpdate; }
    void setRunEveryUpdate(bool on) { m_runEveryUpdate = on; }

private:
    // Whether the run rule lets the script run now; keeps the last execute value.
    bool takeRunTurn();
    void runScript(float seconds);
    // Counts a failed run (and logs the object's first) or clears the count.
    void reportRun(bool ran, const std::string& error, bool aborted);
    // The environment as script text: the table's serialised form, or the text it was restored
    // from while no script engine serialises tables.
    bool environmentText(std::vector<char>& text) const;
    void restoreEnvironment(const std::vector<char>& text);

    // ---- Script engine steps ----
    // A text compiled under a source name; null on a compile error (logged).
    static ScriptHandle compileText(const char* text, int length, const char* sourceName);
    // Calls the closure with the table as `this`; false, with the machine's text in error, when
    // the run fails or no machine is current.
    // aborted, when given: whether a failed run was ended by the machine's bounds.
    static bool callWithThis(const ScriptHandle& closure, const ScriptHandle& table, std::string& error, bool* aborted = nullptr);
    // A new empty table; null without a script engine.
    static ScriptHandle makeTable();
    // The table as script text that fills a table with the same content when run with it as
    // `this`; false when it cannot be written.
    static bool serialiseTable(const ScriptHandle& table, std::vector<char>& text);
    // Runs a serialised table's text with the table as `this`; false on an error (logged).
    // A text that does not compile leaves the table as it was.
    static bool restoreTable(const ScriptHandle& table, const std::vector<char>& text);

    float m_execute = 1.0f;
    float m_value = 0.0f;
    bool m_runEveryUpdate = false;
    float m_lastExecute = 0.0f;
    HashKey m_script;
    ScriptHandle m_compiledScript;
    ScriptHandle m_environment;
    // The environment text read from a record, written back while no script engine restored it.
    std::vector<char> m_environmentRecord;
    // Failed runs in a row: at kMaxFailedRuns the object stops running until its text is set again.
    int m_failedRuns = 0;
    // Only the first failure of an object is logged, and the first run its budget ended.
    bool m_failureLogged = false;
    bool m_abortLogged = false;
};

} // namespace graphics::engine
} // namespace kz
