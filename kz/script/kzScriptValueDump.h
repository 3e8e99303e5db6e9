#pragma once

#include <cstddef>

namespace kz {

class DBNode;
class SquirrelObject;
class String;

namespace script {

// Containers nested deeper than the compiler reads back are left out of a dump.
constexpr int kMaxDumpDepth = 64;
// More nodes could not fit one engine string's worth of text; shared tables met many times stop here.
constexpr int kMaxDumpNodes = 65536;
// The text of all strings of one dump together (a script value can name one long string many times).
constexpr size_t kMaxDumpBytes = 1024 * 1024;

} // namespace script

// Turns node into the tree of one script value: the key is the value's type name ("TABLE",
// "INTEGER", ...), "ID" a serial that is the same for every meeting of one object within the call,
// "value" the scalar, and one child per entry of a table, array or class carrying "name" (string
// key) or "index" (integer key). A container met again on its own path, entries past the depth or
// node bounds, and, when dropNativeValues, user pointers, native functions, user data and instances
// are left out of their parent.
void scriptValueToDBNode(DBNode& node, const SquirrelObject& value, bool dropNativeValues);

// Appends the script text that recreates the node's value: `name<-value` (or `name=value` when
// assign) for a named node, the bare value otherwise. False, and nothing appended, when the text
// would not fit the string.
bool writeScriptValue(String& out, const DBNode& node, bool assign);

namespace script {

// One statement per child of root, each followed by ";\r\n"; statements that would not fit the
// engine string are left out (logged).
String writeStatements(const DBNode& root);

} // namespace script

} // namespace kz
