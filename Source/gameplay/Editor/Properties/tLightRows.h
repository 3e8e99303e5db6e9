#pragma once

// The six rows of the lights an object carries (page 17): on or off, shadow type, colour, range,
// intensity and cut-off. A row shows the member's first light and writes every light of every
// member; its default is the first light of the member's kind, in the member's variation.
namespace LightRows {

void registerRows();

} // namespace LightRows
