#pragma once

#include <cstdint>

namespace kz {

// One timed bracket of a profile record. Free nodes have empty texts and all numbers 0.
struct ProfileNode {
    const char* m_file = "";
    const char* m_name = "";
    std::uint16_t m_line = 0;
    std::uint16_t m_flag = 0;       // 1 on the root
    std::uint32_t m_calls = 0;
    std::uint32_t m_startTime = 0;  // microseconds at the latest entry of the open bracket
    std::uint32_t m_totalTime = 0;  // microseconds
    ProfileNode* m_firstChild = nullptr;
    ProfileNode* m_nextSibling = nullptr;
};

// A tree of timed brackets for the threads of one processor. Carries no lock: each record is
// used by the threads of its processor, and the I/O thread prints and resets its own.
class Profiler {
public:
    static constexpr std::uint32_t kNodeCount = 128;
    static constexpr std::uint32_t kStackSize = 32;
    static constexpr std::uint32_t kProcessorRecords = 8;

    // constexpr so that the per-processor records are ready before any code runs.
    constexpr Profiler() { reset(); }
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // The record of a processor; processors 8 and above share record 7.
    static Profiler& forProcessor(std::uint32_t processor);

    constexpr void reset()
    {
        for (ProfileNode& node : m_nodes)
            node = ProfileNode{};
        m_nodes[0].m_flag = 1;
        m_nodeCount = 1;
        for (ProfileNode*& entry : m_stack)
            entry = nullptr;
        m_stack[0] = &m_nodes[0];
        m_depth = 1;
        m_current = &m_nodes[0];
        m_dropped = 0;
    }

    // Writes the tree report to standard output, after a warning on standard error when
    // brackets are still open.
    void printTree() const;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void toggleEnabled() { m_enabled = !m_enabled; }

    // Opens a bracket under the innermost open one, adding its node on the first entry. When the
    // nodes or the stack run out the bracket is not recorded, but its leave still balances.
    void enter(const char* file, const char* name, std::uint16_t line, std::uint32_t nowMicroseconds);
    // Closes the innermost bracket and adds its elapsed time. A leave without an open bracket is
    // ignored.
    void leave(std::uint32_t nowMicroseconds);

    const ProfileNode& getRoot() const { return m_nodes[0]; }
    const ProfileNode* getCurrent() const { return m_current; }
    std::uint32_t getNodeCount() const { return m_nodeCount; }
    std::uint32_t getDepth() const { return m_depth; }

private:
    ProfileNode* findOrAddChild(const char* file, const char* name, std::uint16_t line);
    void printChildren(const ProfileNode& parent, std::uint32_t depth) const;

    ProfileNode m_nodes[kNodeCount] = {};
    std::uint32_t m_nodeCount = 1;
    ProfileNode* m_stack[kStackSize] = {};
    std::uint32_t m_depth = 1;
    ProfileNode* m_current = nullptr;
    bool m_enabled = false;
    // Entries that could not be recorded and are still open; their leaves only count down.
    std::uint32_t m_dropped = 0;
};

// Times a bracket with the engine clock for its scope, when the record is enabled at entry.
class ProfileScope {
public:
    ProfileScope(Profiler& profiler, const char* file, const char* name, std::uint16_t line);
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    Profiler* m_profiler;
};

} // namespace kz
