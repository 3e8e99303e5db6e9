#pragma once

// The rows of the set-value event (operation and operand), the hit-point event (operation and
// operand) and the developer event (a tutorial message or an achievement, by number).
namespace EventValueRows {

void registerRows();

} // namespace EventValueRows
