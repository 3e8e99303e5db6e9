/*
 * Registers the string functions format, strip, lstrip, rstrip and split in a machine's root
 * table. Their text arguments are viewed in place in the machine's slots, and new strings are
 * built for the results. The functions report the size of the text to the machine's work counter
 * before going through it, and return -1 when it refuses. Otherwise they push one value and return
 * 1.
 */
#include "platform/sqvm/sqLibraries.h"
#include "platform/sqvm/sqVm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace sqvm {

namespace {

// Together with the plain int and double arguments, this limit keeps every snprintf result well
// inside the 512-byte buffer in stringFormat.
constexpr int kMaxFieldWidth = 100;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// printf-like formatting in the C locale's text, whatever the process locale.
std::int32_t stringFormat(Vm& vm) {
    std::string_view fmt = vm.slot(2).as<String>()->view();
    // The format is read once and every text copied in is counted before it is copied.
    if (!vm.work(fmt.size())) return -1;
    // Slot 2 holds the format, so the values to print start at slot 3.
    std::int32_t next = 3;
    std::string out;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out.push_back(fmt[i]);
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // The specification is rebuilt from checked parts instead of being passed through, so
        // snprintf never sees a length modifier or a `*`. For "%-08.3f" it becomes "%-08.3f"
        // again, piece by piece.
        std::string spec = "%";
        ++i;
        while (i < fmt.size() && std::strchr("-+ #0", fmt[i])) spec.push_back(fmt[i++]);
        int width = 0;
        // Digits past the limit stop counting, so a long run of them cannot overflow.
        auto readField = [&](int& field) {
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                // For "%1234d" the field goes 1, 12, 123 and then stays at 123, which is still
                // over the limit and gets refused below.
                if (field <= kMaxFieldWidth) field = field * 10 + (fmt[i] - '0');
                ++i;
            }
        };
        readField(width);
        // -1 means no precision was given, which differs from 0: "%.s" prints nothing, while "%s"
        // prints the whole text.
        int precision = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            precision = 0;
            readField(precision);
        }
        if (width > kMaxFieldWidth || precision > kMaxFieldWidth) return vm.throwError("format: width or precision too large");
        // Zero means no width; a leading 0 has already been taken as a flag, so it cannot get here
        // as a digit.
        if (width) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        if (i >= fmt.size()) return vm.throwError("format: incomplete format");
        char conversion = fmt[i];
        // Checked before the slot is read, as next may have moved past the last argument.
        if (next > vm.getTop()) return vm.throwError("format: not enough parameters for the given format string");
        const Value& v = vm.slot(next++);
        char buffer[512];
        switch (conversion) {
        case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
            if (!v.isNumber()) return vm.throwError("format: integer expected for the given format");
            spec.push_back(conversion);
            std::snprintf(buffer, sizeof buffer, spec.c_str(), v.toInt());
            out += buffer;
            break;
        case 'f': case 'e': case 'E': case 'g': case 'G': {
            if (!v.isNumber()) return vm.throwError("format: float expected for the given format");
            spec.push_back(conversion);
            std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<double>(v.toFloat()));
            // snprintf writes the decimal separator of the process locale, so a comma is turned
            // back into a point.
            for (char* p = buffer; *p; ++p) {
                if (*p == ',') *p = '.';
            }
            out += buffer;
            break;
        }
        // Strings are padded and cut by hand because they may be longer than the buffer or contain
        // NUL bytes. "%5.2s" with "abc" keeps "ab" and puts 3 spaces before it; with the '-' flag
        // the spaces follow.
        case 's': {
            if (v.m_type != Type::String) return vm.throwError("format: string expected for the given format");
            std::string_view s = v.as<String>()->view();
            if (precision >= 0 && s.size() > static_cast<std::size_t>(precision)) s = s.substr(0, static_cast<std::size_t>(precision));
            bool left = spec.find('-') != std::string::npos;
            std::size_t pad = static_cast<std::size_t>(width) > s.size() ? static_cast<std::size_t>(width) - s.size() : 0;
            if (!vm.work(s.size() + pad)) return -1;
            if (!left) out.append(pad, ' ');
            out += s;
            if (left) out.append(pad, ' ');
            break;
        }
        default: return vm.throwError("format: invalid format");
        }
        // Checked after each conversion, so a format with many long arguments stops soon after
        // passing the limit.
        if (out.size() > kMaxString) return vm.abortRun("script string limit exceeded");
    }
    vm.pushValue(vm.makeString(out));
    return vm.raised() ? -1 : 1;
}

// Moves the chosen ends inwards while they are on white space. Neither loop passes the other end,
// so a text of spaces alone gives an empty string.
std::int32_t strip(Vm& vm, bool left, bool right) {
    std::string_view s = vm.slot(2).as<String>()->view();
    if (!vm.work(s.size())) return -1;
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (left && begin < end && isSpace(s[begin])) ++begin;
    while (right && end > begin && isSpace(s[end - 1])) --end;
    vm.pushValue(vm.makeString(s.substr(begin, end - begin)));
    return 1;
}
std::int32_t stringStrip(Vm& vm) { return strip(vm, true, true); }
std::int32_t stringLstrip(Vm& vm) { return strip(vm, true, false); }
std::int32_t stringRstrip(Vm& vm) { return strip(vm, false, true); }

// Pieces between any of the separator characters; empty pieces are dropped.
std::int32_t stringSplit(Vm& vm) {
    std::string_view s = vm.slot(2).as<String>()->view();
    std::string_view separators = vm.slot(3).as<String>()->view();
    // Each character may be compared with every separator, so the cost is the product. Counting at
    // least one keeps an empty separator list from making the scan free; the text then comes back
    // as a single piece.
    if (!vm.work(s.size() * std::max<std::size_t>(separators.size(), 1))) return -1;
    Value out = vm.newArrayValue();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        // The end of the text counts as a separator so that the last piece is stored too; testing
        // it first also keeps s[i] in range. "a,,b" stores "a" at i = 1, nothing at i = 2 where i
        // equals start, and "b" at i = 4.
        if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
            if (i > start && !out.as<Array>()->append(vm.makeString(s.substr(start, i - start)))) return -1;
            start = i + 1;
        }
    }
    vm.pushValue(std::move(out));
    return vm.raised() ? -1 : 1;
}

} // namespace

void registerStringLibrary(Vm& vm) {
    Value root = vm.rootTable();
    // A negative count is a minimum: format needs `this` and the format string, and takes further
    // values of any number.
    addFunctions(vm, root, {
        {"format", stringFormat, -2, ".s"},
        {"strip", stringStrip, 2, ".s"},
        {"lstrip", stringLstrip, 2, ".s"},
        {"rstrip", stringRstrip, 2, ".s"},
        {"split", stringSplit, 3, ".ss"},
    });
}

} // namespace sqvm
