/*
 * A record without fields: it writes nothing and reads successfully.
 */
#include "Galdermoot/Core/Common/Data.h"

namespace Vexmar {

Data* _DDL_Data::Clone() const { return new Data(); }

void _DDL_Data::WriteFields(ByteStream*) const {}

bool _DDL_Data::ReadFields(ByteStream*) { return true; }

} // namespace Vexmar
