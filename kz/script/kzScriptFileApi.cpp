/*
 * Gives scripts file access through File objects, input and output streams and the engine's file
 * manager. constructFile opens a file through the current machine and keeps it in a shared
 * pointer; streams made over a File share that pointer, so the file stays open until the last of
 * them goes. Numbers pass through readValue and writeValue, which fix the byte order, and raw data
 * through readBytes and writeBytes, which accept a missing file and then move 0 bytes. A File
 * without an open file is thus a valid object, and its reads give zeros or empty results.
 */
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/script/kzScriptBind.h"
#include "kz/script/kzScriptByteArray.h"
#include "kz/script/kzScriptDataTreeApi.h"
#include "kz/script/kzScriptFileStreams.h"
#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

namespace kz::script {

namespace {

constexpr const char* kBadConstructor = "Invalid Constructor arguments";
constexpr const char* kBadArguments = "Invalid arguments";

// Up to size bytes; how many were read (none without a file).
uint32_t readBytes(const std::shared_ptr<file::File>& file, void* target, uint32_t size)
{
    return file ? file->read(target, size) : 0;
}

// A value of size bytes in little-endian order; 0 when fewer bytes are left.
uint64_t readValue(const std::shared_ptr<file::File>& file, int size)
{
    unsigned char bytes[8] = {};
    if (readBytes(file, bytes, uint32_t(size)) != uint32_t(size))
        return 0;
    ByteReader reader(bytes, size);
    // size must be 1, 2 or 4: anything but 1 and 2 is decoded as 32 bits. The bytes 01 02 read
    // with size 2 give 0x0201, which is 513.
    switch (size) {
    case 1: return reader.u8();
    case 2: return reader.u16();
    default: return reader.u32();
    }
}

uint32_t writeBytes(const std::shared_ptr<file::File>& file, const void* data, size_t size)
{
    return file && size > 0 ? file->write(data, uint32_t(size)) : 0;
}

// Encodes into a local buffer first, so the file gets the value in one write. The buffer limits
// size to 4, and the callback must put exactly size bytes into it, or the rest goes out as zeros.
template <typename Write> uint32_t writeValue(const std::shared_ptr<file::File>& file, int size, Write write)
{
    unsigned char bytes[4] = {};
    ByteWriter writer(bytes, size);
    write(writer);
    return writeBytes(file, bytes, size_t(size));
}

// Callers give the 0 a meaning: constructFile takes it as a mode that opens nothing, and
// writeToFile as a count that means everything.
std::int32_t integerOr0(sqvm::Vm& vm, std::int32_t index)
{
    const sqvm::Value& v = vm.slot(index);
    return v.isNumber() ? v.toInt() : 0;
}

// "File"(path, mode): a String or a script string and a mode; refused paths and modes hold no file.
std::int32_t constructFile(sqvm::Vm& vm)
{
    // Slot 1 holds the instance under construction. Its class is checked before anything else,
    // because adoptObject will attach a native FileRef to it.
    if (!sqbind::nearestTagIs(vm, 1, sqbind::tagOf<FileRef>()))
        return vm.abortRun(sqbind::kBadInstanceArgument);
    if (sqbind::argumentCount(vm) != 2)
        return vm.throwError(kBadConstructor);
    String path;
    if (vm.getType(2) == sqvm::Type::String) {
        std::string_view text;
        vm.getString(2, text);
        // Checked before the copy, so an overlong script string is turned down rather than cut to
        // a different path.
        if (text.size() > size_t(String::kMaxLength))
            return vm.throwError(kBadConstructor);
        // A string_view need not end in a zero byte, so the text goes through a std::string to get
        // one.
        path = std::string(text).c_str();
    } else if (const String* named = static_cast<const String*>(sqbind::nativeObject(vm, 2, sqbind::tagOf<String>()))) {
        path = *named;
    } else {
        return vm.throwError(kBadConstructor);
    }
    const std::int32_t mode = integerOr0(vm, 3);
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    auto* core = static_cast<MachineCore*>(vm.hostData());
    // These cases still give the script a File, only with an empty FileRef, so later calls on it
    // find no file.
    if (!machine || !core || mode <= 0)
        return sqbind::adoptObject(vm, new FileRef{}, sqbind::releaseObject<FileRef>);
    // The machine's file slot is given back when the last holder (the File or a stream over it)
    // lets the file go, also when the machine closes and frees them all.
    if (!vm.takeFileSlot())
        return vm.throwError(sqvm::kTooManyOpenFiles);
    file::File* opened = machine->openScriptFile(path, uint32_t(mode));
    if (!opened) {
        // No shared pointer exists yet whose deleter could return the slot, so it is given back by
        // hand here.
        vm.giveFileSlot();
        return sqbind::adoptObject(vm, new FileRef{}, sqbind::releaseObject<FileRef>);
    }
    std::shared_ptr<MachineCore> owner = core->shared_from_this();
    // The deleter holds a share of the core, so the core outlives the file even if the machine is
    // already closing. The file is deleted first and its slot returned after; m_vm is tested
    // because it may be gone by then.
    std::shared_ptr<file::File> held(opened, [owner](file::File* f) {
        delete f;
        if (owner->m_vm)
            owner->m_vm->giveFileSlot();
    });
    return sqbind::adoptObject(vm, new FileRef{std::move(held)}, sqbind::releaseObject<FileRef>);
}

// "write"(value [, count]): the number of bytes written. A count past a String's or an Array's end
// is cut to it; a negative one is out of range.
std::int32_t writeToFile(sqvm::Vm& vm)
{
    FileRef* self = static_cast<FileRef*>(sqbind::nativeObject(vm, 1, sqbind::tagOf<FileRef>()));
    if (!self)
        return vm.throwError(sqbind::kInvalidInstance);
    const std::int32_t given = sqbind::argumentCount(vm);
    if (given < 1 || given > 2)
        return vm.throwError(kBadArguments);
    // A missing count, a 0 and a count that is not a number all come out as 0, which stands for
    // the whole text or array.
    const std::int32_t count = given == 2 ? integerOr0(vm, 3) : 0;
    if (count < 0)
        return vm.throwError(kIndexOutOfRange);
    // For 5 available bytes, a count of 0 gives 5, a count of 3 gives 3 and a count of 9 gives 5.
    const auto sized = [count](size_t available) { return count == 0 ? available : std::min(available, size_t(count)); };
    uint32_t written = 0;
    switch (vm.getType(2)) {
    // An instance that is neither a String nor an Array writes nothing, and the script gets 0
    // rather than an error. The same holds for the types that fall to default.
    case sqvm::Type::Instance:
        if (const String* text = static_cast<const String*>(sqbind::nativeObject(vm, 2, sqbind::tagOf<String>()))) {
            written = writeBytes(self->m_file, text->getData(), sized(text->getLength()));
        } else if (const ByteArray* bytes = static_cast<const ByteArray*>(sqbind::nativeObject(vm, 2, sqbind::tagOf<ByteArray>()))) {
            written = writeBytes(self->m_file, bytes->bytes().data(), sized(bytes->bytes().size()));
        }
        break;
    case sqvm::Type::String: {
        std::string_view text;
        vm.getString(2, text);
        written = writeBytes(self->m_file, text.data(), sized(text.size()));
        break;
    }
    case sqvm::Type::Integer:
    case sqvm::Type::Bool: {
        // Integers and truth values both take 4 bytes, so true is written as 01 00 00 00. The
        // count plays no part here beyond the range check above.
        const std::int32_t value = vm.getType(2) == sqvm::Type::Bool ? (vm.getTruth(2) ? 1 : 0) : integerOr0(vm, 2);
        written = writeValue(self->m_file, 4, [value](ByteWriter& w) { w.i32(value); });
        break;
    }
    case sqvm::Type::Float: {
        float value = 0;
        vm.getFloat(2, value);
        written = writeValue(self->m_file, 4, [value](ByteWriter& w) { w.f32(value); });
        break;
    }
    default: break;
    }
    vm.pushInteger(std::int32_t(written));
    return 1;
}

const char* readArray(FileRef& self, ByteArray*& out, int n)
{
    if (n < 0)
        return kIndexOutOfRange;
    // The unique_ptr frees the array on the early return; only a successful read releases it to
    // the caller through out.
    auto bytes = std::make_unique<ByteArray>();
    if (!bytes->resize(size_t(n)))
        return sqbind::kNoMemory;
    // The array is sized for the request before reading and then cut to what arrived: asking for
    // 100 bytes with 30 left gives an array of 30.
    bytes->resize(readBytes(self.m_file, bytes->bytes().data(), uint32_t(n)));
    out = bytes.release();
    return nullptr;
}

const char* readString(FileRef& self, String& out, int n)
{
    if (n < 0)
        return kIndexOutOfRange;
    if (n > String::kMaxLength)
        return kTextTooLong;
    // Asks whether n bytes and a terminator would fit before the buffer is allocated or the file
    // position moves.
    if (!MemoryCharge::fits(size_t(n) + 1))
        return sqbind::kNoMemory;
    std::string bytes(size_t(n), '\0');
    bytes.resize(readBytes(self.m_file, bytes.data(), uint32_t(n)));
    // Assigned as a C string, so the text ends at the first zero byte, though the file has already
    // moved past all bytes read.
    out = bytes.c_str();
    return nullptr;
}

int readInteger(FileRef* self) { return int(uint32_t(readValue(self->m_file, 4))); }
// The 4 bytes are taken as the bit pattern of the float, not converted as a number: 0x3F800000
// gives 1.0.
float readFloat(FileRef* self) { return std::bit_cast<float>(uint32_t(readValue(self->m_file, 4))); }

bool seek(FileRef* self, int offset, int direction)
{
    // The script's directions 0, 1 and 2 are indexes into this table, hence the range check before
    // it is used. Direction 2 picks SeekEnd.
    static constexpr int32_t kOrigins[] = {file::SeekBegin, file::SeekCurrent, file::SeekEnd};
    if (!self->m_file || direction < 0 || direction > 2)
        return false;
    return self->m_file->seek(int64_t(offset), kOrigins[direction]);
}

int getSize(FileRef* self) { return self->m_file ? int(self->m_file->getSize()) : 0; }

// Copies the shared pointer, not the File, so the stream keeps the file open after the script
// drops the File. Both also share one read and write position. A null File gives a stream without
// a file.
template <typename Stream> const char* overFile(Stream*& out, FileRef* file)
{
    out = new Stream{file ? file->m_file : nullptr};
    return nullptr;
}

float readFloat32(InStream* self) { return std::bit_cast<float>(uint32_t(readValue(self->m_file, 4))); }
int readInt32(InStream* self) { return int(uint32_t(readValue(self->m_file, 4))); }
// The narrow casts bring back the sign: the bytes FF FF give -1 here and 65535 in readUInt16.
int readInt16(InStream* self) { return int16_t(uint16_t(readValue(self->m_file, 2))); }
int readUInt16(InStream* self) { return int(readValue(self->m_file, 2)); }
int readInt8(InStream* self) { return int8_t(uint8_t(readValue(self->m_file, 1))); }
int readUInt8(InStream* self) { return int(readValue(self->m_file, 1)); }

// The result says whether the stream has a file, not how many bytes went out; writeInteger answers
// the same way.
bool writeFloat32(OutStream* self, float value)
{
    writeValue(self->m_file, 4, [value](ByteWriter& w) { w.f32(value); });
    return self->m_file != nullptr;
}
// Size is the width in bytes. Narrower widths keep only the low bits: writing 300 with Size 1
// stores 44, and -1 with Size 2 stores FF FF.
template <int Size> bool writeInteger(OutStream* self, int value)
{
    writeValue(self->m_file, Size, [value](ByteWriter& w) {
        if (Size == 4)
            w.i32(value);
        else if (Size == 2)
            w.u16(uint16_t(value));
        else
            w.u8(uint8_t(value));
    });
    return self->m_file != nullptr;
}

bool getDirectoryList(file::FileManager* self, const String& pattern, NodeRef* root, bool recursive)
{
    // A null root is allowed and passed on as null. A root whose node has been deleted is
    // different and fails here, so the listing never takes it for no root.
    if (root && !root->get())
        return false;
    return self->getDirectoryList(pattern, root ? root->get() : nullptr, recursive);
}

file::FileManager* getFileManager()
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    return machine ? machine->getScriptFileManager() : nullptr;
}

void bindFileManager(sqvm::Vm& vm)
{
    using M = file::FileManager;
    sqbind::ClassDef<M> c(vm, "FileManager", nullptr, false);
    c.method("cacheFile", &M::cacheFile)
        .method("uncacheFile", &M::uncacheFile)
        .method("setWorkingDirectory", &M::setWorkingDirectory)
        .method("getWorkingDirectory", &M::getWorkingDirectory)
        .method("setPackDirectory", &M::setPackDirectory)
        .method("getPackDirectory", &M::getPackDirectory)
        .methodInstanceFirst("getDirectoryList", getDirectoryList)
        .method("mountFilePack", &M::mountFilePack)
        .method("unmountFilePack", &M::unmountFilePack)
        .method("isFilePackMounted", &M::isFilePackMounted)
        .method("mountDirectory", &M::mountDirectory)
        .method("unmountDirectory", &M::unmountDirectory)
        .method("addFlag", &M::addFlag)
        .method("removeFlag", &M::removeFlag)
        .method("getFlags", &M::getFlags);
}

void bindFile(sqvm::Vm& vm)
{
    sqbind::ClassDef<FileRef> c(vm, "File");
    // The class must already be defined by c, since its handle is looked up by name. The
    // constructor and write accept several argument types and check them themselves, so they are
    // added as raw natives on that handle, while the other methods use typed binding.
    const sqvm::Handle handle = classHandle(vm, "File");
    sqvm::NativeFunction construct = constructFile;
    sqvm::NativeFunction write = writeToFile;
    sqbind::addNative(vm, handle, "constructor", construct, &construct, sizeof construct);
    sqbind::addNative(vm, handle, "write", write, &write, sizeof write);
    Members(vm, "File").method<FileRef, ByteArray*, int>("readArray", readArray).method<FileRef, String, int>("readString", readString);
    c.methodInstanceFirst("readInteger", readInteger)
        .methodInstanceFirst("readFloat", readFloat)
        .methodInstanceFirst("seek", seek)
        .methodInstanceFirst("getSize", getSize);
}

void bindStreams(sqvm::Vm& vm)
{
    sqbind::ClassDef<InStream> in(vm, "FileInputStream");
    Members(vm, "FileInputStream").constructor<InStream, FileRef*>(overFile<InStream>);
    // readUInt32 shares readInt32, so a value from 2147483648 upwards shows up as negative in the
    // script: FF FF FF FF reads as -1.
    in.methodInstanceFirst("readFloat32", readFloat32)
        .methodInstanceFirst("readInt32", readInt32)
        .methodInstanceFirst("readUInt32", readInt32)
        .methodInstanceFirst("readInt16", readInt16)
        .methodInstanceFirst("readUInt16", readUInt16)
        .methodInstanceFirst("readInt8", readInt8)
        .methodInstanceFirst("readUInt8", readUInt8);
    sqbind::ClassDef<OutStream> out(vm, "FileOutputStream");
    Members(vm, "FileOutputStream").constructor<OutStream, FileRef*>(overFile<OutStream>);
    // Signed and unsigned names share one writer for each width, because the low bits stored are
    // the same for both.
    out.methodInstanceFirst("writeFloat32", writeFloat32)
        .methodInstanceFirst("writeInt32", writeInteger<4>)
        .methodInstanceFirst("writeUInt32", writeInteger<4>)
        .methodInstanceFirst("writeInt16", writeInteger<2>)
        .methodInstanceFirst("writeUInt16", writeInteger<2>)
        .methodInstanceFirst("writeInt8", writeInteger<1>)
        .methodInstanceFirst("writeUInt8", writeInteger<1>);
}

} // namespace
} // namespace kz::script

namespace kz {

void SquirrelVirtualMachine::registerFileApi()
{
    sqvm::Vm& vm = *m_vm;
    sqbind::bindConstant(vm, "FILE_MODE_READ", std::int32_t(file::FILE_MODE_READ));
    sqbind::bindConstant(vm, "FILE_MODE_WRITE", std::int32_t(file::FILE_MODE_WRITE));
    sqbind::bindConstant(vm, "FILE_MODE_APPEND", std::int32_t(file::FILE_MODE_APPEND));
    // The directions are bound as 0, 1 and 2 because seek uses them as indexes into kOrigins; they
    // must keep that table's order.
    sqbind::bindConstant(vm, "SEEK_DIRECTION_BEGIN", std::int32_t(0));
    sqbind::bindConstant(vm, "SEEK_DIRECTION_CURRENT", std::int32_t(1));
    sqbind::bindConstant(vm, "SEEK_DIRECTION_END", std::int32_t(2));
    sqbind::registerFunction(vm, "getFileManager", script::getFileManager);
    script::bindFileManager(vm);
    script::bindFile(vm);
    script::bindStreams(vm);
}

} // namespace kz
