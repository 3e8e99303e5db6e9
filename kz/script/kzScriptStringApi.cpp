/*
 * Exposes String and HashKey to scripts and then registers the data tree API. Adapters bound
 * through Members return null on success or an error text, and hand their result over through an
 * out parameter; those bound with methodInstanceFirst return their value directly. Before a text
 * is searched, joined or hashed, its cost is counted against the run's budget, and new text is
 * checked against the engine string's length limit or the memory cap. The Charged functions keep
 * an object's size on the machine's account by its address until the object is released.
 */
#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/script/kzScriptBind.h"
#include "kz/script/kzScriptDataTreeApi.h"
#include "kz/script/kzScriptMemoryCharge.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace kz {

namespace script {

// A String's text and its terminator.
bool Charged<String>::charge(const String& text) { return MemoryCharge::setFor(&text, size_t(text.getLength()) + 1); }

std::int32_t Charged<String>::release(void* object, std::int32_t size)
{
    // The charge goes first, while the object still owns its address. Once the object is freed, a
    // new one could get the same address, and this call would then drop the wrong charge.
    MemoryCharge::releaseFor(object);
    return sqbind::releaseObject<String>(object, size);
}

bool Charged<HashKey>::charge(const HashKey& key)
{
    // A kept name of 10 characters costs 11 bytes plus the String that holds it; a key without a
    // name costs 0.
    return MemoryCharge::setFor(&key, key.hasName() ? size_t(key.getName().getLength()) + 1 + sizeof(String) : 0);
}

std::int32_t Charged<HashKey>::release(void* object, std::int32_t size)
{
    MemoryCharge::releaseFor(object);
    return sqbind::releaseObject<HashKey>(object, size);
}

} // namespace script

namespace {

using script::Members;
using script::MemoryCharge;

const char* makeEmpty(String*& out)
{
    out = new String();
    return nullptr;
}

// A length of exactly kMaxLength still fits; the terminator is not part of the length.
bool fitsString(size_t length) { return length <= size_t(StringBase::kMaxLength); }

// The view borrows the string's buffer, so it lasts only as long as the string lives and stays
// unchanged.
std::string_view textOf(const StringBase& s) { return std::string_view(s.getData(), s.getLength()); }

const char* makeFromText(String*& out, const char* text)
{
    // Measured before the engine string is built, so that a text over the limit is refused with an
    // error.
    const size_t length = std::char_traits<char>::length(text);
    if (!fitsString(length))
        return script::kTextTooLong;
    // The copy counts as work of the run.
    if (!script::countWork(length))
        return sqbind::kNoMemory;
    out = new String(text);
    return nullptr;
}

const char* makeFromInteger(String*& out, int value)
{
    out = new String(value);
    return nullptr;
}

const char* makeFromFloat(String*& out, float value)
{
    out = new String();
    // "%f" writes six decimals, so 1.5 becomes "1.500000"; addFloat uses the same format, and a
    // float reads the same either way.
    out->format("%f", static_cast<double>(value));
    return nullptr;
}

// The receiver followed by tail, refused when it would not fit an engine string or the machine's
// memory cap.
const char* concatenate(const String& self, String& out, std::string_view tail)
{
    // Added as size_t, so that two long texts cannot overflow an int before the limit is checked.
    const size_t length = size_t(self.getLength()) + tail.size();
    if (!fitsString(length))
        return script::kTextTooLong;
    // The cap is only asked here, with 1 byte for the terminator; no charge is set for out at this
    // point.
    if (!script::countWork(length) || !MemoryCharge::fits(length + 1))
        return sqbind::kNoMemory;
    // Joined in a buffer of its own, so tail may be a view of the receiver itself, as when a
    // String is added to itself.
    std::string joined(textOf(self));
    joined.append(tail);
    out.assign(joined.c_str());
    return nullptr;
}

const char* addString(String& self, String& out, const String& other) { return concatenate(self, out, textOf(other)); }
const char* addText(String& self, String& out, const char* text) { return concatenate(self, out, text); }
const char* addCharacter(String& self, String& out, char code)
{
    // The second element ends the text. Code 0 makes an empty tail, and the result then equals the
    // receiver.
    const char text[2] = {code, 0};
    return concatenate(self, out, text);
}
// The temporary String lives until the whole call has returned, which keeps the view of it valid
// inside concatenate.
const char* addInteger(String& self, String& out, int value) { return concatenate(self, out, textOf(String(value))); }
const char* addUnsigned(String& self, String& out, unsigned value) { return concatenate(self, out, textOf(String(value))); }
const char* addFloat(String& self, String& out, float value)
{
    // The longest finite float needs a sign, 39 digits, a point and 6 decimals: 47 characters and
    // a terminator, so 64 is enough.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return concatenate(self, out, text);
}

const char* equalTo(String& self, bool& out, const String& other)
{
    out = self.equals(other);
    return nullptr;
}

const char* replaceCharacter(String& self, int& out, int from, int to)
{
    // Swapping one character for another keeps the length, so one walk is counted and neither the
    // length limit nor the cap is asked. The codes are narrowed to char: 321 acts as 65.
    if (!script::countWork(size_t(self.getLength())))
        return sqbind::kNoMemory;
    out = self.replace(static_cast<char>(from), static_cast<char>(to));
    return nullptr;
}

// Refused, receiver unchanged, when the result would not fit an engine string.
const char* replaceText(String& self, int& out, const String& from, const String& to)
{
    // Both views point into the strings' own buffers, so they must not be used once replace has
    // rewritten the receiver.
    const std::string_view text = textOf(self);
    const std::string_view pattern = textOf(from);
    // The search counted at its worst, as the machine's own find counts it, and the rewrite twice:
    // once to count, once to replace.
    if (!script::countWork(text.size() * std::max<size_t>(pattern.size(), 1) * 2))
        return sqbind::kNoMemory;
    // Matches do not overlap, as each search starts past the last match: "aa" is found twice in
    // "aaaa". An empty pattern has to be skipped, because it would match at the same place
    // forever.
    size_t count = 0;
    if (!pattern.empty()) {
        for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size()))
            ++count;
    }
    // Each replacement is a step of its own beside the bytes it moves.
    if (!script::countSteps(count))
        return sqbind::kNoMemory;
    // Only a longer replacement can make the text grow, so the length and cap checks are confined
    // to this case.
    if (to.getLength() > from.getLength()) {
        // With 10 characters, 3 matches and a replacement 3 longer than the pattern, the result is
        // 10 + 3 * 3 = 19 characters, charged as 20 bytes.
        const size_t length = text.size() + count * (to.getLength() - from.getLength());
        if (!script::countWork(length))
            return sqbind::kNoMemory;
        if (!fitsString(length))
            return script::kTextTooLong;
        // Charged before the rewrite, so that a refusal leaves the text as it was.
        if (!MemoryCharge::setFor(&self, length + 1))
            return sqbind::kNoMemory;
    }
    out = self.replace(from, to);
    // Sets the charge to the final length, which gives bytes back when the text shrank.
    script::Charged<String>::charge(self);
    return nullptr;
}

// Each walk of the text counts as work of the run before it is done (at its worst for searches);
// when the run's budget is spent the run is ended and what these return is not seen.
bool countText(const String& text, size_t times = 1) { return script::countWork(size_t(text.getLength()) * times); }

const char* getData(String* self) { return countText(*self) ? self->getData() : ""; }
int searchFirst(String* self, const String& needle)
{
    // An empty needle is answered before any work is counted. Otherwise the count is text times
    // needle: 500 characters searched for 8 count as 4000 bytes.
    if (needle.isEmpty() || !countText(*self, size_t(needle.getLength())))
        return -1;
    return self->find(needle);
}
int searchLast(String* self, int code)
{
    if (!countText(*self))
        return -1;
    // The view leaves the terminator out, so searching for code 0 does not find it.
    const std::string_view text = textOf(*self);
    const size_t at = text.rfind(static_cast<char>(code));
    return at == std::string_view::npos ? -1 : int(at);
}
int getLength(String* self) { return self->getLength(); }
// The match backs up to its latest star only: text times pattern at its worst.
bool matchWildCard(String* self, const String& pattern)
{
    // The 1 added makes an empty pattern still count one walk of the text.
    return countText(*self, size_t(pattern.getLength()) + 1) && self->matches(pattern.getData());
}
int toInt32(String* self) { return countText(*self) ? self->toInt32() : 0; }
bool toBoolean(String* self) { return countText(*self) && self->toBool(); }
float toFloat(String* self) { return countText(*self) ? parseFloat(self->getData()) : 0.0f; }
void toUpperCase(String* self)
{
    if (countText(*self))
        self->toUpper();
}
void toLowerCase(String* self)
{
    if (countText(*self))
        self->toLower();
}
bool isNumeric(String* self) { return countText(*self) && self->isNumeric(); }

void bindString(sqvm::Vm& vm)
{
    sqbind::ClassDef<String> c(vm, "String");
    Members members(vm, "String");
    // In each entry the first type is the receiver's class; for operators the second is the
    // result, and the operand follows. The six "_add" entries share one name and differ in operand
    // type, each with its own adapter.
    members.constructor<String>(makeEmpty)
        .constructor<String, const char*>(makeFromText)
        .constructor<String, int>(makeFromInteger)
        .constructor<String, float>(makeFromFloat)
        .op<String, bool, const String&>("_cmp", equalTo)
        .op<String, String, const String&>("_add", addString)
        .op<String, String, const char*>("_add", addText)
        .op<String, String, char>("_add", addCharacter)
        .op<String, String, int>("_add", addInteger)
        .op<String, String, unsigned>("_add", addUnsigned)
        .op<String, String, float>("_add", addFloat);
    c.methodInstanceFirst("getData", getData);
    // Two integers swap characters, two Strings replace text. Both can refuse, so they go through
    // Members, not through the class definition.
    members.overload<String, int, int, int>("replace", replaceCharacter).overload<String, int, const String&, const String&>("replace", replaceText);
    c.methodInstanceFirst("searchFirst", searchFirst)
        .methodInstanceFirst("searchLast", searchLast)
        .methodInstanceFirst("getLength", getLength)
        .methodInstanceFirst("matchWildCard", matchWildCard)
        .methodInstanceFirst("toInt32", toInt32)
        .methodInstanceFirst("toBoolean", toBoolean)
        .methodInstanceFirst("toFloat", toFloat)
        .methodInstanceFirst("toUpperCase", toUpperCase)
        .methodInstanceFirst("toLowerCase", toLowerCase)
        .methodInstanceFirst("isNumeric", isNumeric);
}

// Hashing a name walks it once.
const char* keyFromText(HashKey*& out, const char* name, bool keepName)
{
    const size_t length = std::char_traits<char>::length(name);
    // A name over the engine string's limit is not refused here: its full length counts as work,
    // while the cap is asked for kMaxLength + 1 bytes at most. The cap matters only when the name
    // is kept.
    if (!script::countWork(length) || (keepName && !MemoryCharge::fits(std::min(length, size_t(StringBase::kMaxLength)) + 1)))
        return sqbind::kNoMemory;
    out = new HashKey(name, keepName);
    return nullptr;
}
const char* keyFromString(HashKey*& out, const String& name, bool keepName)
{
    if (!countText(name) || (keepName && !MemoryCharge::fits(size_t(name.getLength()) + 1)))
        return sqbind::kNoMemory;
    out = new HashKey(name, keepName);
    return nullptr;
}
// The forms without a flag keep the name, so they also ask the cap.
const char* keyFromTextKept(HashKey*& out, const char* name) { return keyFromText(out, name, true); }
const char* keyFromStringKept(HashKey*& out, const String& name) { return keyFromString(out, name, true); }
const char* keyCopy(HashKey*& out, const HashKey& other)
{
    out = new HashKey(other);
    return nullptr;
}
const char* keyEmpty(HashKey*& out)
{
    out = new HashKey();
    return nullptr;
}
const char* keyFromUnsigned(HashKey*& out, unsigned hash)
{
    out = new HashKey(hash);
    return nullptr;
}
// The conversion wraps, so -1 stands for the hash 0xFFFFFFFF.
const char* keyFromInteger(HashKey*& out, int hash) { return keyFromUnsigned(out, static_cast<unsigned>(hash)); }

// Hashes from 0x80000000 up come out negative; giving the number back to the integer constructor
// restores the same hash.
int getKey(HashKey* self) { return static_cast<int>(self->getHash()); }
const char* getString(HashKey& self, String& out)
{
    // A key without a name is no error: out is left as it was passed in.
    if (self.hasName()) {
        if (!MemoryCharge::fits(size_t(self.getName().getLength()) + 1))
            return sqbind::kNoMemory;
        out = self.getName();
    }
    return nullptr;
}

void bindHashKey(sqvm::Vm& vm)
{
    sqbind::ClassDef<HashKey> c(vm, "HashKey");
    // Every constructor is a factory, so that every instance gives its name's charge back.
    Members(vm, "HashKey")
        .constructor<HashKey>(keyEmpty)
        .constructor<HashKey, const char*, bool>(keyFromText)
        .constructor<HashKey, const String&, bool>(keyFromString)
        .constructor<HashKey, const char*>(keyFromTextKept)
        .constructor<HashKey, const String&>(keyFromStringKept)
        .constructor<HashKey, const HashKey&>(keyCopy)
        .constructor<HashKey, unsigned>(keyFromUnsigned)
        .constructor<HashKey, int>(keyFromInteger)
        .method<HashKey, String>("getString", getString);
    c.methodInstanceFirst("getKey", getKey);
}

} // namespace

void SquirrelVirtualMachine::registerStringApi()
{
    sqvm::Vm& vm = *m_vm;
    bindString(vm);
    bindHashKey(vm);
    script::registerDataTreeApi(vm);
}

} // namespace kz
