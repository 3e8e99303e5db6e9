#pragma once

// The rows of the computing data sources: the two-operand operation (its operator and operand
// values), the n-operation (its operator and operand objects), the single operation (its
// operator and source), and beside them the area trigger's list type.
namespace OperationRows {

void registerRows();

} // namespace OperationRows
