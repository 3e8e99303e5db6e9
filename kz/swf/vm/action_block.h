#pragma once

#include "kz/swf/as_object.h"
#include "kz/swf/as_value.h"
#include "kz/swf/vm/source_lines.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gameswf {

// A value of a Push record: a constant, or the register it names.
struct push_item {
    as_value value;
    int reg = -1;
};

struct function_def {
    std::string name;
    // Parameter names with the register each goes to (0: none, DefineFunction2 only).
    std::vector<std::pair<std::string, int>> params;
    int register_count = 0;
    uint16_t flags = 0;
    bool v2 = false;
    int body_begin = 0; // instruction indices
    int body_end = 0;
};

// DefineFunction2 flags.
enum function_flag : uint16_t {
    PRELOAD_THIS = 0x0001,
    SUPPRESS_THIS = 0x0002,
    PRELOAD_ARGUMENTS = 0x0004,
    SUPPRESS_ARGUMENTS = 0x0008,
    PRELOAD_SUPER = 0x0010,
    SUPPRESS_SUPER = 0x0020,
    PRELOAD_ROOT = 0x0040,
    PRELOAD_PARENT = 0x0080,
    PRELOAD_GLOBAL = 0x0100,
};

struct instruction {
    uint8_t op = 0;
    int offset = 0; // byte offset of the record in its block
    // Operands by action: Push (first item, count), Jump/If (target index), StoreRegister
    // (register), DefineFunction (function index, index after the body), With (index after the
    // body), GotoFrame (frame), SetTarget/GoToLabel (text index), GetURL (two text indices),
    // GotoFrame2 (flags, bias), WaitForFrame (frame, skip).
    int a = 0;
    int b = 0;
    // GetMember and GetVariable whose name was the last constant of the Push just before them:
    // that item's index, and the Push no longer pushes it (-1: the name is on the stack).
    int name = -1;
};

// One action block decoded once into instructions. Outside bytes are checked whole before the
// block can run: a record cut short, an unknown or refused action (Try, Throw), a jump outside
// its block, a constant or register index out of range, or a function or With body longer than
// its block fails the decode with one log line.
class action_block {
public:
    static std::shared_ptr<const action_block> decode(const uint8_t* data, int size, std::string_view label,
        line_table lines = {});

    const std::string& label() const { return m_label; }
    const line_table& lines() const { return m_lines; }
    const std::vector<instruction>& code() const { return m_code; }
    const std::vector<push_item>& items() const { return m_items; }
    const std::vector<function_def>& functions() const { return m_functions; }
    const std::vector<std::string>& texts() const { return m_texts; }
    // The look-up cache of the instruction at `index`, for the actions that find members and
    // variables by name.
    member_cache& cache_at(size_t index) const { return m_caches[index]; }

private:
    friend class action_decoder;
    std::string m_label;
    line_table m_lines;
    std::vector<instruction> m_code;
    std::vector<push_item> m_items;
    std::vector<function_def> m_functions;
    std::vector<std::string> m_texts;
    std::unique_ptr<member_cache[]> m_caches;
};

// Registers of code outside functions.
inline constexpr int kGlobalRegisters = 4;

} // namespace gameswf
