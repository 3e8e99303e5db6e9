#pragma once

// Included by the generated UserGeneratedContentProtocolDDL.h after
// _DDL_UGCContentWithMetadataBlob; include that header instead.

#include <list>

namespace Vexmar {

// A content's metadata with its metadata blob, as a search or a download by ids returns it.
class UGCContentWithMetadataBlob : public _DDL_UGCContentWithMetadataBlob {
public:
    static constexpr qUnsignedInt32 kBlobCapacity = 1024;

    UGCContentWithMetadataBlob() { m_bufMetadata = Buffer(kBlobCapacity); }

    // The value of the first property with the id; false, the output untouched, when none has it.
    bool GetProperty(qUnsignedInt32 uiID, Variant* pValue) const;
};

} // namespace Vexmar
