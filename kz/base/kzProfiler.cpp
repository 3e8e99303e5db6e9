/*
 * Builds a call tree of timed brackets in a fixed pool of nodes, so entering and leaving allocate
 * nothing. enter finds or adds a node under m_current and pushes it on m_stack, leave pops it and
 * adds the elapsed time, and printTree walks the tree from the root. Between calls m_current
 * equals m_stack[m_depth - 1], and stack entry 0 is the root, which leave does not pop. Entries
 * and leaves must nest, which ProfileScope ensures by tying them to a C++ scope.
 */
#include "kz/base/kzProfiler.h"

#include "kz/base/kzTime.h"

#include <cstdio>
#include <cstring>

namespace kz {

namespace {

// Eight named records rather than one array: g++ 12 leaves a constinit array of these records
// zero-filled instead of running the constant constructor.
constinit Profiler s_record0;
constinit Profiler s_record1;
constinit Profiler s_record2;
constinit Profiler s_record3;
constinit Profiler s_record4;
constinit Profiler s_record5;
constinit Profiler s_record6;
constinit Profiler s_record7;
constinit Profiler* const s_processorRecords[Profiler::kProcessorRecords] = {
    &s_record0, &s_record1, &s_record2, &s_record3, &s_record4, &s_record5, &s_record6, &s_record7};

bool sameText(const char* a, const char* b)
{
    // Equal pointers settle the usual case of the same literal; strcmp covers equal texts stored
    // at different addresses.
    return a == b || std::strcmp(a, b) == 0;
}

} // namespace

Profiler& Profiler::forProcessor(std::uint32_t processor)
{
    if (processor >= kProcessorRecords)
        processor = kProcessorRecords - 1;
    return *s_processorRecords[processor];
}

// Scans the children of m_current for the same line, name and file. The texts are kept as
// pointers, not copied, so they must outlive the node. Null means the pool is used up; the root
// takes one of the 128 nodes, leaving 127 for brackets.
ProfileNode* Profiler::findOrAddChild(const char* file, const char* name, std::uint16_t line)
{
    ProfileNode* last = nullptr;
    for (ProfileNode* child = m_current->m_firstChild; child != nullptr; child = child->m_nextSibling) {
        if (child->m_line == line && sameText(child->m_name, name) && sameText(child->m_file, file))
            return child;
        last = child;
    }
    if (m_nodeCount >= kNodeCount)
        return nullptr;
    ProfileNode* node = &m_nodes[m_nodeCount++];
    node->m_file = file;
    node->m_name = name;
    node->m_line = line;
    // Appended so that the report lists brackets in the order they were first entered.
    if (last != nullptr)
        last->m_nextSibling = node;
    else
        m_current->m_firstChild = node;
    return node;
}

void Profiler::enter(const char* file, const char* name, std::uint16_t line, std::uint32_t nowMicroseconds)
{
    if (file == nullptr)
        file = "";
    if (name == nullptr)
        name = "";
    // Inside an unrecorded bracket nothing is recorded, so leaves stay in step with the stack.
    if (m_dropped > 0 || m_depth >= kStackSize) {
        // The root holds one stack entry, so at most 31 brackets can be open and recorded.
        ++m_dropped;
        return;
    }
    ProfileNode* node = findOrAddChild(file, name, line);
    if (node == nullptr) {
        ++m_dropped;
        return;
    }
    ++node->m_calls;
    // One start time per node is enough: a recursive entry is looked up under the current node and
    // gets a child of its own.
    node->m_startTime = nowMicroseconds;
    m_stack[m_depth++] = node;
    m_current = node;
}

void Profiler::leave(std::uint32_t nowMicroseconds)
{
    if (m_dropped > 0) {
        --m_dropped;
        return;
    }
    if (m_depth <= 1)
        return;
    // Unsigned subtraction stays right when the 32-bit clock wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32 microseconds.
    m_current->m_totalTime += nowMicroseconds - m_current->m_startTime;
    m_stack[--m_depth] = nullptr;
    m_current = m_stack[m_depth - 1];
}

void Profiler::printTree() const
{
    if (m_depth > 1) {
        std::fprintf(stderr, "WARNING; not all profiled brackets were closed:\n");
        for (std::uint32_t i = 0; i < m_depth; ++i)
            std::fprintf(stderr, "\t%s:%u\n", m_stack[i]->m_file, static_cast<unsigned>(m_stack[i]->m_line));
    }
    printChildren(m_nodes[0], 0);
    std::fflush(stdout);
}

void Profiler::printChildren(const ProfileNode& parent, std::uint32_t depth) const
{
    for (const ProfileNode* child = parent.m_firstChild; child != nullptr; child = child->m_nextSibling) {
        const std::uint32_t time = child->m_totalTime;
        // The root gathers no time, so a top-level bracket with any time is measured against
        // itself and shows 100%. Under a parent with 4000 microseconds, a child with 1000 shows
        // 25%.
        const std::uint32_t whole = parent.m_totalTime > time ? parent.m_totalTime : time;
        // A bracket that took no time under a parent that took none is 0%, not a division by 0.
        const double percent = whole != 0 ? 100.0 * static_cast<double>(time) / static_cast<double>(whole) : 0.0;
        std::printf("%*s[%s]: %.1fms (%.1f%%), %u calls @%s:%u\n", static_cast<int>(2 * depth), "", child->m_name,
                    static_cast<double>(time) / 1000.0, percent, static_cast<unsigned>(child->m_calls), child->m_file,
                    static_cast<unsigned>(child->m_line));
        printChildren(*child, depth + 1);
    }
}

// The enabled flag is read only here; a scope that entered also leaves if profiling is switched
// off in between, which keeps the stack balanced.
ProfileScope::ProfileScope(Profiler& profiler, const char* file, const char* name, std::uint16_t line)
    : m_profiler(profiler.isEnabled() ? &profiler : nullptr)
{
    if (m_profiler != nullptr)
        m_profiler->enter(file, name, line, static_cast<std::uint32_t>(kz::time::getMicroseconds()));
}

ProfileScope::~ProfileScope()
{
    if (m_profiler != nullptr)
        m_profiler->leave(static_cast<std::uint32_t>(kz::time::getMicroseconds()));
}

} // namespace kz
