#pragma once

#include <cstdint>

namespace kz::file {

// Pack entries are addressed by these: the data was authored where "Data\A.tex" and "data/a.TEX"
// name one file. A null path counts as the empty one.

// The engine string hash over the path with 'a'-'z' taken as 'A'-'Z' and "\\" as "/", each byte
// unsigned. Pack indexes store these values, so the function must never change.
uint32_t hashPath(const char* path);

// Same length, and every byte pair equal once 'A'-'Z' are taken as 'a'-'z' and "\\" as "/".
bool comparePath(const char* a, const char* b);

} // namespace kz::file
