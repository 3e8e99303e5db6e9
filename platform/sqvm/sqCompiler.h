#pragma once

#include "platform/sqvm/sqObjects.h"
#include "platform/sqvm/sqParser.h"

#include <memory>
#include <string_view>

namespace sqvm {

// Script text (up to its first NUL) to the main function's code.
bool compileProto(Vm& vm, std::string_view text, std::string_view source, std::shared_ptr<const Proto>& out,
                  CompileError& error);

} // namespace sqvm
