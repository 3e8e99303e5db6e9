#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// A thin file wrapper. Failures signal system error 0xE0000017 with the platform's error number.
class File : public RootObject {
public:
    enum ModeBits : qUnsignedInt32 {
        // Read and write, the file created or emptied.
        CreateAlways = 0x1,
        // Read-only access to an existing file.
        ReadOnlyExisting = 0x2,
        // Read and write, the file opened or created when missing.
        OpenAlways = 0x4,
    };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The first mode bit set decides, in the order above. bExclusive asks the platform for no
    // writing sharers, which this platform does not enforce. An open file is closed first.
    bool Open(const qChar* szPath, qUnsignedInt32 uiModeBits, bool bExclusive);
    bool Close();
    bool IsOpen() const { return m_iHandle >= 0; }
    // The low 32 bits of the size; 0 when closed.
    qUnsignedInt32 GetSize() const;
    // Reads on from the current position; the count read (0 on failure).
    qUnsignedInt32 Read(void* pDestination, qUnsignedInt32 uiCount);
    const String& GetPath() const { return m_strPath; }

private:
    int m_iHandle = -1;
    qUnsignedInt64 m_uiPosition = 0;
    String m_strPath;
};

} // namespace Vexmar
