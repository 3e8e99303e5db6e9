#pragma once

#include "kz/base/kzDBNode.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <memory>

namespace kz::file {
class File;
}

// Data files of the track (category, object-group, preset and music files): opened through the
// file manager and read with the DB loader, so each may be XML text or the binary tree form.
namespace trackdata {

// "environment_presets3.xml"; the number is left out for 0.
kz::String fileName(const char* base, uint32_t number);
// The file opened for reading through the file manager, or null when it does not open.
std::unique_ptr<kz::file::File> openFile(const kz::String& name);
// The file's tree, or null when it does not open or does not load.
std::unique_ptr<kz::DBNode> loadFile(const kz::String& name);
// Elements are reached by position; the text between them is no element.
const kz::DBNode* firstElement(const kz::DBNode* parent);
const kz::DBNode* nextElement(const kz::DBNode* node);

} // namespace trackdata
