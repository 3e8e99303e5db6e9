#pragma once

#include <cstdint>

// The stack machine's instructions. A frame holds `this`, the parameters and the locals in fixed
// slots; operands live above them. Comments give the stack before -> after.
namespace sqvm {

// The b operand of the increment instructions.
constexpr std::int32_t kIncUp = 1;      // else down
constexpr std::int32_t kIncPost = 2;    // the value before, else after
constexpr std::int32_t kIncDiscard = 4; // a statement: no value pushed

enum Op : std::uint8_t {
    OpPushNull,      // -> null
    OpPushTrue,
    OpPushFalse,
    OpPushInt,       // a: value
    OpPushFloat,     // a: bits
    OpPushConst,     // a: constant
    OpPushThis,
    OpPushRoot,
    OpPushBase,      // the base class of the class the running method belongs to
    OpLoadLocal,     // a: slot
    OpStoreLocal,    // a: slot, b: keep; v -> (v)
    OpLoadOuter,     // a: outer
    OpStoreOuter,    // a: outer, b: keep
    OpGetName,       // a: constant name; local scope missed: this, root, root delegate
    OpSetName,       // a: constant name, b: keep; v -> (v)
    OpGet,           // obj key -> v
    OpGetK,          // a: constant key; obj -> v
    OpSet,           // b: keep; obj key v -> (v)
    OpNewSlot,       // b: keep; obj key v -> (v)
    OpDup,
    OpDup2,          // a b -> a b a b
    OpPop,
    OpPrepMethod,    // obj key -> f obj
    OpPrepMethodK,   // a: constant key; obj -> f obj
    OpIncLocal,      // a: slot, b: kInc flags -> v (nothing with kIncDiscard)
    OpIncOuter,      // a: outer, b: as above
    OpIncName,       // a: constant name, b: as above
    OpIncIndex,      // b: as above; obj key -> v
    OpAdd, OpSub, OpMul, OpDiv, OpMod,
    OpBitAnd, OpBitOr, OpBitXor, OpShl, OpShr, OpUShr,
    OpEq, OpNe, OpLt, OpLe, OpGt, OpGe, OpCmp3,
    OpNeg, OpNot, OpBitNot, OpTypeof,
    OpIn,            // key obj -> bool
    OpInstanceOf,    // v class -> bool
    OpDelete,        // obj key -> old value
    OpJump,          // a: target
    OpLoop,          // a: target (backward: counts a step)
    OpJumpIfFalse,   // a: target; v ->
    OpJumpIfTrue,
    OpAndJump,       // a: target; v -> v (jump) or -> (fall through)
    OpOrJump,
    OpCall,          // a: arguments with this; f this args -> result
    OpReturn,        // v ->
    OpReturnNull,
    OpClosure,       // a: child function
    OpNewTable,
    OpNewArray,      // a: capacity hint
    OpAppend,        // arr v -> arr
    OpTableSlot,     // t k v -> t
    OpClass,         // a: has base; (base) -> class
    OpClassSlot,     // c k v -> c
    OpPushTrap,      // a: handler
    OpPopTrap,
    OpThrow,         // v ->
    OpForeach,       // a: first of four slots (container, iterator, key, value), b: exit
    OpLocalAdd,      // a: slot, b: operand slot, or -1 - number constant; local op= operand
    OpLocalSub,
    OpLocalMul,
    OpCount
};

} // namespace sqvm
