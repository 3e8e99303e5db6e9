/*
 * Implements the global functions and the built-in methods that scripts call on values. A native
 * function reads its receiver from slot 1 and its arguments from slot 2 on, then returns 1 with a
 * result pushed, 0 without one, or -1 on an error. Many functions whose cost grows with their data
 * ask vm.work first and stop when it refuses. registerDefaultDelegates builds the method tables
 * for the value types and registerBaseLibrary fills the root table, both by way of addFunction.
 */
#include "platform/sqvm/sqLibraries.h"
#include "platform/sqvm/sqVm.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sqvm {

// The new closure stays on top of the stack while -1 addresses it, then it is popped and stored in
// the table. The count includes slot 1: a positive one is exact and a negative one is a minimum,
// so -2 means the receiver and at least one argument. The mask has one letter per slot, such as
// "s" for a slot the function will read with as<String>.
void addFunction(Vm& vm, const Value& table, const char* name, NativeFunction fn, std::int32_t count, const char* mask) {
    vm.newClosure(fn, 0);
    vm.setParamsCheck(-1, count, mask);
    vm.setNativeClosureName(-1, name);
    Value f = vm.popValue();
    vm.setSlot(table, vm.makeString(name), f, Vm::Lookup::Raw, true);
}

void addFunctions(Vm& vm, const Value& table, std::initializer_list<FunctionEntry> entries) {
    for (const FunctionEntry& e : entries) addFunction(vm, table, e.m_name, e.m_function, e.m_count, e.m_mask);
}

namespace {

// The value is built before this runs, so an error raised while building or pushing it is seen
// here and turned into -1.
std::int32_t returnValue(Vm& vm, Value v) {
    vm.pushValue(std::move(v));
    return vm.raised() ? -1 : 1;
}

// --- base ----------------------------------------------------------------------------------------

std::int32_t basePrint(Vm& vm) {
    // The conversion itself can raise, and then nothing is printed.
    std::string text = vm.toText(vm.slot(2));
    if (vm.raised()) return -1;
    vm.print(text);
    return vm.raised() ? -1 : 0;
}

std::int32_t baseAssert(Vm& vm) {
    if (!vm.slot(2).truth()) return vm.throwError("assertion failed");
    return 0;
}

std::int32_t baseType(Vm& vm) { return returnValue(vm, vm.makeString(typeName(vm.slot(2).m_type))); }

std::int32_t baseArray(Vm& vm) {
    std::int32_t n = vm.slot(2).toInt();
    if (n < 0) return vm.throwError("negative size");
    Value a = vm.newArrayValue();
    if (!a.as<Array>()->resize(static_cast<std::size_t>(n))) return -1;
    // array(3, x) assigns x to all three items; without a second argument they stay as resize left
    // them.
    if (vm.getTop() >= 3) {
        for (Value& v : a.as<Array>()->m_items) v = vm.slot(3);
    }
    return returnValue(vm, std::move(a));
}

std::int32_t baseCompileString(Vm& vm) {
    std::string_view text = vm.slot(2).as<String>()->view();
    std::string name = vm.getTop() >= 3 ? std::string(vm.slot(3).as<String>()->view()) : "unnamedbuffer";
    // A failed compile may or may not have raised an error already. If not, the stored error text
    // is thrown, so the script sees an error either way. On success the compiled function is on
    // the stack, which is the one result.
    if (!vm.compileBuffer(text, name, false)) return vm.raised() ? -1 : vm.throwError(vm.lastErrorText());
    return 1;
}

std::int32_t baseGetRootTable(Vm& vm) { return returnValue(vm, vm.rootTable()); }

std::int32_t baseCollectGarbage(Vm& vm) { return returnValue(vm, Value::integer(vm.collectGarbage())); }

// --- numbers and bools -----------------------------------------------------------------------------

std::int32_t numberToFloat(Vm& vm) { return returnValue(vm, Value::real(vm.slot(1).m_type == Type::Bool ? (vm.slot(1).m_bool ? 1.0f : 0.0f) : vm.slot(1).toFloat())); }
std::int32_t numberToInteger(Vm& vm) { return returnValue(vm, Value::integer(vm.slot(1).toInt())); }
std::int32_t anyToString(Vm& vm) {
    Value out;
    if (!vm.toStringValue(vm.slot(1), out)) return -1;
    return returnValue(vm, std::move(out));
}
std::int32_t numberToChar(Vm& vm) {
    // Keeps the low eight bits: 321 becomes 65, the one-character string "A".
    char c = static_cast<char>(vm.slot(1).toInt());
    return returnValue(vm, vm.makeString(std::string_view(&c, 1)));
}

// --- strings ---------------------------------------------------------------------------------------

std::string_view selfString(Vm& vm) { return vm.slot(1).as<String>()->view(); }

std::int32_t stringLen(Vm& vm) { return returnValue(vm, Value::integer(static_cast<std::int32_t>(selfString(vm).size()))); }

// Whole text as a number, or null.
// Both read the text at most once, counted before they do.
std::int32_t stringToInteger(Vm& vm) {
    std::string_view s = selfString(vm);
    if (!vm.work(s.size())) return -1;
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // An empty text or a lone sign has no digits and gives null.
    if (i >= s.size()) return returnValue(vm, Value());
    // Unsigned arithmetic makes overflow wrap modulo 2^32 instead of being undefined: "4294967297"
    // gives 1. The sign is applied at the end, also unsigned, so "-2147483648" comes out right
    // without a signed step that could overflow.
    std::uint32_t v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return returnValue(vm, Value());
        v = v * 10 + static_cast<std::uint32_t>(s[i] - '0');
    }
    return returnValue(vm, Value::integer(static_cast<std::int32_t>(negative ? 0u - v : v)));
}

// Parses sign, digits, fraction and exponent in turn, and the text counts only if i reaches its
// end with at least one digit seen. For "-1.5e2", v goes 1, 1.5, 150 and the result is -150. Both
// ".5" and "5." are accepted, while "1.5x" gives null.
std::int32_t stringToFloat(Vm& vm) {
    std::string_view s = selfString(vm);
    if (!vm.work(s.size())) return -1;
    std::size_t i = 0;
    double sign = 1;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) sign = s[i++] == '-' ? -1 : 1;
    double v = 0;
    double scale = 1;
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        v = v * 10 + (s[i++] - '0');
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            scale /= 10;
            v += (s[i++] - '0') * scale;
            digits = true;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E') && digits) {
        ++i;
        int esign = 1;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) esign = s[i++] == '-' ? -1 : 1;
        // Capped at 1000 after each digit, so e * 10 stays within int however many digits follow.
        int e = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) e = std::min(e * 10 + (s[i++] - '0'), 1000);
        v *= std::pow(10.0, esign * e);
    }
    if (!digits || i != s.size()) return returnValue(vm, Value());
    return returnValue(vm, Value::real(static_cast<float>(sign * v)));
}

// Reads the optional start and exclusive end, where negative values count from the end. With
// length 5, slice(1, -1) gives 1 to 4 and slice(-3) gives 2 to 5. Nothing is clamped: a bound
// still outside the range is an error. On success 0 <= start <= end <= length, which lets callers
// cast end - start to an unsigned size.
bool sliceRange(Vm& vm, std::int32_t length, std::int32_t& start, std::int32_t& end) {
    start = vm.getTop() >= 2 ? vm.slot(2).toInt() : 0;
    end = vm.getTop() >= 3 ? vm.slot(3).toInt() : length;
    if (start < 0) start += length;
    if (end < 0) end += length;
    if (start < 0 || end > length || start > end) {
        vm.throwError("slice out of range");
        return false;
    }
    return true;
}

std::int32_t stringSlice(Vm& vm) {
    std::string_view s = selfString(vm);
    std::int32_t start;
    std::int32_t end;
    if (!sliceRange(vm, static_cast<std::int32_t>(s.size()), start, end)) return -1;
    if (!vm.work(static_cast<std::size_t>(end - start))) return -1;
    return returnValue(vm, vm.makeString(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
}

std::int32_t stringFind(Vm& vm) {
    std::string_view s = selfString(vm);
    std::string_view what = vm.slot(2).as<String>()->view();
    std::int32_t from = vm.getTop() >= 3 ? vm.slot(3).toInt() : 0;
    // A start outside the text means not found, not an error. A start equal to the size is
    // allowed, and only an empty search text matches there. This check must come before the
    // unsigned subtraction that follows. With size 10, start 4 and a three-character search text
    // the charge is 18.
    if (from < 0 || static_cast<std::size_t>(from) > s.size()) return returnValue(vm, Value());
    // Counted at its worst case before it runs: a search can compare every pair of positions.
    if (!vm.work((s.size() - static_cast<std::size_t>(from)) * std::max<std::size_t>(what.size(), 1))) return -1;
    std::size_t at = s.find(what, static_cast<std::size_t>(from));
    return returnValue(vm, at == std::string_view::npos ? Value() : Value::integer(static_cast<std::int32_t>(at)));
}

// Changes only ASCII letters, whose cases lie 32 apart; other bytes pass through, and the locale
// plays no part.
std::int32_t stringCase(Vm& vm, bool upper) {
    if (!vm.work(selfString(vm).size())) return -1;
    std::string s(selfString(vm));
    for (char& c : s) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return returnValue(vm, vm.makeString(s));
}
std::int32_t stringToLower(Vm& vm) { return stringCase(vm, false); }
std::int32_t stringToUpper(Vm& vm) { return stringCase(vm, true); }

// --- tables ----------------------------------------------------------------------------------------

std::int32_t tableLen(Vm& vm) { return returnValue(vm, Value::integer(static_cast<std::int32_t>(vm.slot(1).as<Table>()->size()))); }

// With true as the last argument a failed lookup ends in an error. anyRawIn passes false, so there
// a missing key is simply the answer, and it has to ask raised() to tell a real error from it.
std::int32_t anyRawGet(Vm& vm) {
    Value out;
    if (!vm.getSlot(vm.slot(1), vm.slot(2), out, Vm::Lookup::Raw, true)) return -1;
    return returnValue(vm, std::move(out));
}

// The last argument allows a new key to be created, which only tables get; on an instance rawset
// can change existing members only. The receiver is returned so calls can be chained.
std::int32_t anyRawSet(Vm& vm) {
    if (!vm.setSlot(vm.slot(1), vm.slot(2), vm.slot(3), Vm::Lookup::Raw, vm.slot(1).m_type == Type::Table)) return -1;
    return returnValue(vm, vm.slot(1));
}

std::int32_t anyRawIn(Vm& vm) {
    Value out;
    bool found = vm.getSlot(vm.slot(1), vm.slot(2), out, Vm::Lookup::Raw, false);
    if (vm.raised()) return -1;
    return returnValue(vm, Value::boolean(found));
}

std::int32_t tableRawDelete(Vm& vm) {
    Value old;
    vm.slot(1).as<Table>()->remove(vm.slot(2), &old);
    return returnValue(vm, std::move(old));
}

std::int32_t tableClear(Vm& vm) {
    if (!vm.work(vm.slot(1).as<Table>()->size() * sizeof(Table::Entry))) return -1;
    vm.slot(1).as<Table>()->clear();
    return returnValue(vm, vm.slot(1));
}

// --- arrays ----------------------------------------------------------------------------------------

Array* selfArray(Vm& vm) { return vm.slot(1).as<Array>(); }

std::int32_t arrayLen(Vm& vm) { return returnValue(vm, Value::integer(static_cast<std::int32_t>(selfArray(vm)->m_items.size()))); }

std::int32_t arrayAppend(Vm& vm) {
    if (!selfArray(vm)->append(vm.slot(2))) return -1;
    return returnValue(vm, vm.slot(1));
}

std::int32_t arrayPop(Vm& vm) {
    Array* a = selfArray(vm);
    if (a->m_items.empty()) return vm.throwError("pop on an empty array");
    // Taken out before pop_back destroys the item.
    Value v = std::move(a->m_items.back());
    a->m_items.pop_back();
    return returnValue(vm, std::move(v));
}

std::int32_t arrayTop(Vm& vm) {
    Array* a = selfArray(vm);
    if (a->m_items.empty()) return vm.throwError("top on an empty array");
    return returnValue(vm, a->m_items.back());
}

std::int32_t arrayInsert(Vm& vm) {
    Array* a = selfArray(vm);
    std::int32_t at = vm.slot(2).toInt();
    // An index equal to the size is valid here and appends, whereas arrayRemove refuses it.
    if (at < 0 || static_cast<std::size_t>(at) > a->m_items.size()) return vm.throwError("index out of range");
    Value v = vm.slot(3);
    if (!vm.work(a->m_items.size() * sizeof(Value)) || !a->append(Value())) return -1;
    // The array has already grown by one, and shifting from the back keeps an item from being
    // overwritten before it has moved. Inserting x at 1 in [a, b, c] leaves a, a free place, b, c,
    // and x then fills index 1.
    for (std::size_t i = a->m_items.size() - 1; i > static_cast<std::size_t>(at); --i) a->m_items[i] = std::move(a->m_items[i - 1]);
    a->m_items[static_cast<std::size_t>(at)] = std::move(v);
    return returnValue(vm, vm.slot(1));
}

std::int32_t arrayRemove(Vm& vm) {
    Array* a = selfArray(vm);
    std::int32_t at = vm.slot(2).toInt();
    if (at < 0 || static_cast<std::size_t>(at) >= a->m_items.size()) return vm.throwError("index out of range");
    // Charged for the whole array, since erase may have to shift every item after the removed one.
    if (!vm.work(a->m_items.size() * sizeof(Value))) return -1;
    Value v = std::move(a->m_items[static_cast<std::size_t>(at)]);
    a->m_items.erase(a->m_items.begin() + at);
    return returnValue(vm, std::move(v));
}

std::int32_t arrayResize(Vm& vm) {
    std::int32_t n = vm.slot(2).toInt();
    if (n < 0) return vm.throwError("negative size");
    Array* a = selfArray(vm);
    std::size_t old = a->m_items.size();
    if (!a->resize(static_cast<std::size_t>(n))) return -1;
    if (vm.getTop() >= 3) {
        // Only items added by this call get the fill value: going from 3 to 5 fills indexes 3 and
        // 4. When the array shrinks, old is past the new end and the loop does not run.
        for (std::size_t i = old; i < a->m_items.size(); ++i) a->m_items[i] = vm.slot(3);
    }
    return returnValue(vm, vm.slot(1));
}

std::int32_t arrayReverse(Vm& vm) {
    if (!vm.work(selfArray(vm)->m_items.size() * sizeof(Value))) return -1;
    std::reverse(selfArray(vm)->m_items.begin(), selfArray(vm)->m_items.end());
    return returnValue(vm, vm.slot(1));
}

std::int32_t arraySlice(Vm& vm) {
    Array* a = selfArray(vm);
    std::int32_t start;
    std::int32_t end;
    if (!sliceRange(vm, static_cast<std::int32_t>(a->m_items.size()), start, end)) return -1;
    if (!vm.work(static_cast<std::size_t>(end - start) * sizeof(Value))) return -1;
    Value out = vm.newArrayValue();
    if (!out.as<Array>()->resize(static_cast<std::size_t>(end - start))) return -1;
    for (std::int32_t i = start; i < end; ++i) out.as<Array>()->m_items[static_cast<std::size_t>(i - start)] = a->m_items[static_cast<std::size_t>(i)];
    return returnValue(vm, std::move(out));
}

std::int32_t arrayClear(Vm& vm) {
    if (!vm.work(selfArray(vm)->m_items.size() * sizeof(Value))) return -1;
    selfArray(vm)->m_items.clear();
    return returnValue(vm, vm.slot(1));
}

// Merge sort on a copy: a comparator that lies, fails or changes the array cannot break it.
bool lessOrEqual(Vm& vm, const Value* cmp, const Value& a, const Value& b, bool& out) {
    std::int32_t c = 0;
    if (cmp) {
        // The comparator runs with the root table as its `this`, so it sees the two items as its
        // ordinary arguments.
        Value args[3] = {vm.rootTable(), a, b};
        Value r;
        if (!vm.callValue(*cmp, args, 3, &r)) return false;
        if (!r.isNumber()) {
            vm.throwError("sort comparator must return an integer");
            return false;
        }
        c = r.toInt();
    } else if (!vm.compare(a, b, c)) {
        return false;
    }
    // Equal items count as in order, so the merge takes the left one first and the sort is stable.
    out = c <= 0;
    return true;
}

std::int32_t arraySort(Vm& vm) {
    // Holds the array while script comparators run, because the raw pointer a is used again at the
    // end.
    Value keep = vm.slot(1);
    Array* a = selfArray(vm);
    const Value* cmp = vm.getTop() >= 2 ? &vm.slot(2) : nullptr;
    // slot(2) lies on the machine's stack, which comparator calls also use. The local copy keeps
    // cmp pointing at the right value throughout.
    Value cmpKeep = cmp ? *cmp : Value();
    if (cmp) cmp = &cmpKeep;
    // The copy and the scratch row are charged while the sort lives.
    struct SortCharge {
        Vm& m_vm;
        std::size_t m_bytes;
        // Gives the bytes back on every exit, including the early -1 returns from a failing
        // comparator.
        ~SortCharge() { m_vm.uncharge(m_bytes); }
    };
    const std::size_t bytes = 2 * a->m_items.size() * sizeof(Value);
    if (!vm.work(bytes) || !vm.charge(bytes)) return -1;
    // Created only once the charge has succeeded, so a refused charge is not given back.
    SortCharge charged{vm, bytes};
    std::vector<Value> items = a->m_items;
    std::vector<Value> scratch(items.size());
    // Merges sorted runs of length width into runs twice as long, without recursion. For [3, 1,
    // 2], width 1 gives [1, 3] and [2], and width 2 gives [1, 2, 3]. std::min cuts the last runs
    // short, and a run without a partner has mid equal to hi and is copied as it is.
    for (std::size_t width = 1; width < items.size(); width *= 2) {
        // Charged once for each pass, so the total follows the n log n cost of the sort.
        if (!vm.work(items.size() * sizeof(Value))) return -1;
        for (std::size_t lo = 0; lo < items.size(); lo += 2 * width) {
            std::size_t mid = std::min(lo + width, items.size());
            std::size_t hi = std::min(lo + 2 * width, items.size());
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            while (i < mid && j < hi) {
                bool le = false;
                if (!lessOrEqual(vm, cmp, items[i], items[j], le)) return -1;
                scratch[k++] = le ? items[i++] : items[j++];
            }
            while (i < mid) scratch[k++] = items[i++];
            while (j < hi) scratch[k++] = items[j++];
        }
        // The merged pass becomes the input of the next one. The old contents can serve as scratch
        // because a pass writes every position.
        items.swap(scratch);
    }
    // The array is replaced only here, so a sort that fails earlier does not write to it, and
    // changes a comparator made to its contents are overwritten.
    a->m_items = std::move(items);
    return returnValue(vm, vm.slot(1));
}

// --- functions and classes -------------------------------------------------------------------------

std::int32_t functionCall(Vm& vm) {
    // Slot 1 is the function, and the rest is passed on with the new `this` first. For f.call(env,
    // 1, 2) the top is 4, so n is 3 and args holds env, 1, 2.
    std::int32_t n = vm.getTop() - 1;
    std::vector<Value> args;
    for (std::int32_t i = 0; i < n; ++i) args.push_back(vm.slot(2 + i));
    Value result;
    if (!vm.callValue(vm.slot(1), args.data(), n, &result)) return -1;
    return returnValue(vm, std::move(result));
}

std::int32_t functionAcall(Vm& vm) {
    const Array* list = vm.slot(2).as<Array>();
    if (list->m_items.empty()) return vm.throwError("acall needs at least `this`");
    // The first item serves as `this`. The arguments are copied, so the called function can change
    // the array without moving the data that callValue was given.
    std::vector<Value> args = list->m_items;
    Value result;
    if (!vm.callValue(vm.slot(1), args.data(), static_cast<std::int32_t>(args.size()), &result)) return -1;
    return returnValue(vm, std::move(result));
}

std::int32_t classInstance(Vm& vm) {
    Value inst = vm.makeInstance(vm.slot(1).as<Class>());
    return returnValue(vm, std::move(inst));
}

std::int32_t instanceGetClass(Vm& vm) { return returnValue(vm, vm.slot(1).as<Instance>()->m_class); }

Value functionTable(Vm& vm, std::initializer_list<FunctionEntry> entries) {
    Value table = vm.newTableValue();
    addFunctions(vm, table, entries);
    return table;
}

} // namespace

// Builds the method tables and attaches each to its value type. Integers, floats and bools share
// one table, as do script and native closures, so a method added to a shared table appears on all
// of its types.
void registerDefaultDelegates(Vm& vm) {
    Value number = functionTable(vm, {
        {"tofloat", numberToFloat, 1, nullptr},
        {"tointeger", numberToInteger, 1, nullptr},
        {"tostring", anyToString, 1, nullptr},
        {"tochar", numberToChar, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::Integer, number);
    vm.setDefaultDelegate(Type::Float, number);
    vm.setDefaultDelegate(Type::Bool, number);

    // With -2, slice and find need one argument beside the string, and the next is optional. The
    // functions test getTop() before they read it.
    Value string = functionTable(vm, {
        {"len", stringLen, 1, nullptr},
        {"tointeger", stringToInteger, 1, nullptr},
        {"tofloat", stringToFloat, 1, nullptr},
        {"tostring", anyToString, 1, nullptr},
        {"slice", stringSlice, -2, "snn"},
        {"find", stringFind, -2, "ssn"},
        {"tolower", stringToLower, 1, nullptr},
        {"toupper", stringToUpper, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::String, string);

    Value table = functionTable(vm, {
        {"len", tableLen, 1, nullptr},
        {"rawget", anyRawGet, 2, nullptr},
        {"rawset", anyRawSet, 3, nullptr},
        {"rawin", anyRawIn, 2, nullptr},
        {"rawdelete", tableRawDelete, 2, nullptr},
        {"clear", tableClear, 1, nullptr},
        {"tostring", anyToString, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::Table, table);

    // Under -1, sort may omit its comparator and slice both of its bounds, so a.slice() copies the
    // whole array. push and append are the same function.
    Value array = functionTable(vm, {
        {"len", arrayLen, 1, nullptr},
        {"append", arrayAppend, 2, nullptr},
        {"push", arrayAppend, 2, nullptr},
        {"pop", arrayPop, 1, nullptr},
        {"top", arrayTop, 1, nullptr},
        {"insert", arrayInsert, 3, "an."},
        {"remove", arrayRemove, 2, "an"},
        {"resize", arrayResize, -2, "an."},
        {"sort", arraySort, -1, "ac"},
        {"reverse", arrayReverse, 1, nullptr},
        {"slice", arraySlice, -1, "ann"},
        {"clear", arrayClear, 1, nullptr},
        {"tostring", anyToString, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::Array, array);

    Value function = functionTable(vm, {
        {"call", functionCall, -2, nullptr},
        {"acall", functionAcall, 2, "ca"},
        {"tostring", anyToString, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::Closure, function);
    vm.setDefaultDelegate(Type::NativeClosure, function);

    Value cls = functionTable(vm, {
        {"instance", classInstance, 1, nullptr},
        {"rawin", anyRawIn, 2, nullptr},
        {"rawget", anyRawGet, 2, nullptr},
        {"tostring", anyToString, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::Class, cls);

    Value instance = functionTable(vm, {
        {"getclass", instanceGetClass, 1, nullptr},
        {"rawin", anyRawIn, 2, nullptr},
        {"rawget", anyRawGet, 2, nullptr},
        {"rawset", anyRawSet, 3, nullptr},
        {"tostring", anyToString, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::Instance, instance);

    Value pointer = functionTable(vm, {
        {"tostring", anyToString, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::UserPointer, pointer);
}

// Slot 1 holds the caller's `this` even for global functions, so print, with one real argument,
// has the count 2 and reads slot 2. That is also why the masks start with ".", which accepts any
// type.
void registerBaseLibrary(Vm& vm) {
    addFunctions(vm, vm.rootTable(), {
        {"print", basePrint, 2, nullptr},
        {"assert", baseAssert, 2, nullptr},
        {"type", baseType, 2, nullptr},
        {"array", baseArray, -2, ".n"},
        {"compilestring", baseCompileString, -2, ".ss"},
        {"getroottable", baseGetRootTable, 1, nullptr},
        {"collectgarbage", baseCollectGarbage, 1, nullptr},
    });
}

} // namespace sqvm
