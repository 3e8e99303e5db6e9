#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <vector>

namespace Vexmar {

class AnyObjectHolder;
class ByteStream;
class Data;

// The process-wide registry of record prototypes, through which holders are written and read:
// a received type name is turned into a record by cloning the prototype of that name.
class AnyDataAdapter {
public:
    AnyDataAdapter() = default;
    AnyDataAdapter(const AnyDataAdapter&) = delete;
    AnyDataAdapter& operator=(const AnyDataAdapter&) = delete;
    // Deletes the prototypes.
    virtual ~AnyDataAdapter();

    // A holder: its type name, then the byte block (its own length word, then the fields). An
    // empty holder travels as a null name and an empty block.
    virtual void WriteHolder(ByteStream* pMessageToSend, const AnyObjectHolder& oHolder);
    // A type without a prototype (and without "DynamicData") is logged and its block skipped;
    // the holder is left empty. Bytes the record lacks mark the message in error.
    virtual bool ReadHolder(ByteStream* pReceivedMessage, AnyObjectHolder* pHolder);

    // Takes ownership when it answers true; false for a second prototype of a name, or for a
    // record whose clone reports another type name.
    bool RegisterPrototype(Data* pPrototype);
    bool UnregisterPrototype(const String& strType);
    Data* FindPrototype(const String& strType) const;
    // A new record of the type, or null when neither it nor "DynamicData" has a prototype.
    Data* CreateData(const String& strType) const;

    // The process-wide adapter, made and deleted by the counted start-up of the back end's layer.
    static AnyDataAdapter* GetInstance();
    static void CreateInstance();
    static void DestroyInstance();

private:
    mutable CriticalSection m_csPrototypes;
    std::vector<Data*> m_vPrototypes;
};

} // namespace Vexmar
