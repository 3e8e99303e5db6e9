/*
 * Wraps the LZMA SDK's encoder so that it reads from an LZMAReader and writes to an LZMAWriter. A
 * successful create must come before writeProperties and encode, which otherwise fail; the handle
 * then stays in place for further calls until destroy or another create. Small adapter structs on
 * the stack carry the reader and writer into the SDK's C callbacks.
 */
#include "kz/compression/kzLZMAEncoder.h"

#include "kz/compression/kzLZMAHeap.h"

#include "LzmaEnc.h"

namespace kz::compression {

namespace {

// The coder's stream callbacks receive a pointer to their table, the first member here.
struct ReaderInput {
    ISeqInStream table;
    LZMAReader* reader;
};

SRes readInput(void* self, void* buffer, size_t* size)
{
    // Valid only while the table is the first member, where its address is also that of the
    // struct.
    auto* input = static_cast<ReaderInput*>(self);
    *size = input->reader->read(buffer, *size);
    // The end of input is signalled by a size of 0, not by an error code.
    return SZ_OK;
}

struct WriterOutput {
    ISeqOutStream table;
    LZMAWriter* writer;
};

size_t writeOutput(void* self, const void* data, size_t size)
{
    auto* output = static_cast<WriterOutput*>(self);
    return output->writer->write(data, size);
}

} // namespace

void toCoderProperties(const LZMAEncoderSettings& settings, CLzmaEncProps& props)
{
    // Must run first: it fills every field with a default, and would overwrite the settings if
    // called later.
    LzmaEncProps_Init(&props);
    props.level = settings.level;
    props.dictSize = settings.dictionarySize;
    props.lc = settings.literalContextBits;
    props.lp = settings.literalPositionBits;
    props.pb = settings.positionBits;
    props.algo = settings.algorithm;
    props.fb = settings.fastBytes;
    props.btMode = settings.binaryTreeMode;
    props.numHashBytes = settings.hashBytes;
    props.mc = settings.matchCycles;
    props.writeEndMark = settings.endMarker ? 1 : 0;
    props.numThreads = settings.threads;
}

bool LZMAEncoder::create(const LZMAEncoderSettings& settings)
{
    // Dropping the old coder first means a failed create leaves none, even where one existed
    // before.
    destroy();
    CLzmaEncHandle handle = LzmaEnc_Create(&g_lzmaHeap);
    if (handle == nullptr)
        return false;
    CLzmaEncProps props;
    toCoderProperties(settings, props);
    if (LzmaEnc_SetProps(handle, &props) != SZ_OK) {
        LzmaEnc_Destroy(handle, &g_lzmaHeap, &g_lzmaHeap);
        return false;
    }
    // Stored only after the settings are accepted, so a non-null handle is ready to encode.
    m_handle = handle;
    return true;
}

void LZMAEncoder::destroy()
{
    if (m_handle != nullptr)
        LzmaEnc_Destroy(static_cast<CLzmaEncHandle>(m_handle), &g_lzmaHeap, &g_lzmaHeap);
    // Cleared so that a second call, or the destructor after it, does nothing.
    m_handle = nullptr;
}

bool LZMAEncoder::writeProperties(unsigned char* properties) const
{
    if (m_handle == nullptr)
        return false;
    // Holds the room on the way in and the bytes written on the way out.
    SizeT size = kLZMAPropertiesSize;
    return LzmaEnc_WriteProperties(static_cast<CLzmaEncHandle>(m_handle), properties, &size) == SZ_OK &&
           size == kLZMAPropertiesSize;
}

int LZMAEncoder::encode(LZMAReader& reader, LZMAWriter& writer)
{
    if (m_handle == nullptr)
        return kLZMAMemoryError;
    ReaderInput in{{readInput}, &reader};
    WriterOutput out{{writeOutput}, &writer};
    return LzmaEnc_Encode(static_cast<CLzmaEncHandle>(m_handle), &out.table, &in.table, nullptr, &g_lzmaHeap,
                          &g_lzmaHeap);
}

} // namespace kz::compression
