// The online SDK's readers of received bytes: byte-stream and bit-stream reads whose sizes the
// input chooses, payload decompression of the input, and the enciphered text store loading the
// input as its stored text (raw and as hexadecimal). Nothing may crash, read outside a buffer or
// fail a check; a stream that runs out reports it by its error flag.
//
// Input: byte 0 selects the mode (bits 0-1), the rest is the data.

#include "ViroriDeze/Core/BitStream.h"
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/EncryptedTextStore.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/ZLibCompression.h"
#include "ViroriDeze/SDK.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace Vexmar;

class FuzzTextStore : public EncryptedTextStore {
public:
    using EncryptedTextStore::EncryptedTextStore;
    std::string m_stored;

protected:
    void ReadStoredText(String& strStored) override { strStored = m_stored.c_str(); }
    void WriteStoredText(const String& strStored) override { m_stored = strStored.CStr(); }
};

Buffer* NewBuffer(const uint8_t* data, size_t size)
{
    auto* buffer = new Buffer(static_cast<qUnsignedInt32>(size));
    buffer->Write(data, static_cast<qUnsignedInt32>(size));
    return buffer;
}

// Reads sizes from the data itself: each step takes one byte as the next read's size.
void ReadByteStream(const uint8_t* data, size_t size)
{
    Buffer* buffer = NewBuffer(data, size);
    ByteStream stream(buffer);
    buffer->Release();
    uint8_t scratch[300];
    for (size_t step = 0; step < 64 && !stream.HasError(); ++step) {
        qByte count = 0;
        if (!stream.Extract(&count, 1, 1))
            break;
        stream.Extract(scratch, 1, count);
        bool flag = false;
        stream.ExtractBool(flag);
        qUnsignedInt64 wide = 0;
        stream.ExtractUInt64(wide);
    }
}

void ReadBitStream(const uint8_t* data, size_t size)
{
    Buffer* buffer = NewBuffer(data, size);
    BitStream bits(buffer);
    buffer->Release();
    uint8_t scratch[40];
    for (size_t step = 0; step < 64 && !bits.HasError(); ++step) {
        qByte selector = 0;
        bits.Read8(selector);
        switch (selector % 4) {
        case 0:
            bits.ReadBits(scratch, selector % (8 * sizeof(scratch) + 1));
            break;
        case 1:
            bits.ReadBytes(scratch, 1, selector % sizeof(scratch));
            break;
        case 2: {
            Buffer target(4);
            bits.ReadBuffer(target);
            if (target.GetContentSize() > target.GetSize())
                std::abort();
            break;
        }
        default:
            bits.ReadBits(scratch, 1 + selector % 7);
            break;
        }
    }
}

void Decompress(const uint8_t* data, size_t size)
{
    static ZLibCompression* s_pZlib = new ZLibCompression;
    Buffer buffer(static_cast<qUnsignedInt32>(size) + 1);
    buffer.Write(data, static_cast<qUnsignedInt32>(size));
    if (s_pZlib->Decompress(buffer) == 0 && size > 0 && data[0] == 0 && buffer.GetContentSize() != size - 1)
        std::abort();
}

void LoadText(const uint8_t* data, size_t size)
{
    static RC4Encryption* s_pRc4 = new RC4Encryption;
    FuzzTextStore store(s_pRc4);
    store.m_stored.assign(reinterpret_cast<const char*>(data), size);
    String text;
    store.LoadText(text);
    // The same bytes as valid hexadecimal.
    Buffer raw(static_cast<qUnsignedInt32>(size) + 1);
    raw.Write(data, static_cast<qUnsignedInt32>(size));
    store.m_stored = raw.ToHex().CStr();
    store.LoadText(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const qByte key[5] = {0x5A, 0x3C, 0x91, 0xE7, 0xB2};
    RC4Encryption::SetDefaultKey(key, 5);
    SDKStartUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] & 3;
    ++data;
    --size;
    switch (mode) {
    case 0: ReadByteStream(data, size); break;
    case 1: ReadBitStream(data, size); break;
    case 2: Decompress(data, size); break;
    default: LoadText(data, size); break;
    }
    return 0;
}
