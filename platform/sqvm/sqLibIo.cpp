/*
 * Provides the script class "file", the standard streams as instances of it, and loadfile and
 * dofile. A script path goes through confinedPath before anything is opened. The constructor ties
 * an OpenFile to its instance, the methods fetch it back through selfFile, and the release hook
 * closes and frees it. The position is kept in OpenFile, not in the operating system's handle, so
 * reads and writes on opened files name their offset each time.
 */
#include "platform/os/osFile.h"
#include "platform/sqvm/sqLibraries.h"
#include "platform/sqvm/sqVm.h"

#include <string>
#include <vector>

// Files for the trusted profile (tests and tools). Every path is taken relative to the machine's
// file root: absolute paths, ".." and NUL bytes are refused, so a script cannot leave the root by
// name.
namespace sqvm {

namespace {

struct OpenFile {
    int m_file = platform::os::kInvalidFile;
    std::uint64_t m_position = 0;
    // The machine whose file slot it holds; null for the standard streams, which are never closed
    // and have no position of their own.
    Vm* m_vm = nullptr;
};

// Only the address matters: it is the type tag that marks instances of "file".
int fileTag;

// Can run twice for one file, first from close() and later from the release hook. The handle is
// made invalid the first time, so the second call returns at once and the file slot is given back
// only once.
void closeOpenFile(OpenFile& f) {
    if (f.m_file == platform::os::kInvalidFile || !f.m_vm) return;
    platform::os::closeFile(f.m_file);
    f.m_file = platform::os::kInvalidFile;
    f.m_vm->giveFileSlot();
}

// Instances go before their machine: its destruction runs every hook.
std::int32_t closeFileHook(void* p, std::int32_t) {
    auto* f = static_cast<OpenFile*>(p);
    if (!f) return 0;
    closeOpenFile(*f);
    delete f;
    return 0;
}

// Rebuilds the path part by part below the root, taking both slashes as separators and dropping
// empty parts and ".". "a//./b.txt" becomes the root followed by "/a/b.txt". Without a file root
// every path is refused.
bool confinedPath(Vm& vm, std::string_view path, std::string& out) {
    if (vm.fileRoot().empty() || path.empty() || path.size() > 4096) return false;
    if (path[0] == '/' || path[0] == '\\') return false;
    std::string joined;
    std::size_t start = 0;
    // Runs one step past the last character so that the final part is handled like the others.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] == '\0') return false;
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            std::string_view part = path.substr(start, i - start);
            start = i + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") return false;
            // A colon could name a drive or an alternate stream on Windows.
            if (part.find(':') != std::string_view::npos) return false;
            joined += "/";
            joined += part;
        }
    }
    if (joined.empty()) return false;
    out = vm.fileRoot() + joined;
    return true;
}

// Checks the tag before the cast, so an instance of another class gives null. A closed file still
// gives its OpenFile, which is why callers that touch the handle also test m_file.
OpenFile* selfFile(Vm& vm) {
    void* p = nullptr;
    if (!vm.getInstanceUserPointer(1, p, &fileTag) || !p) return nullptr;
    return static_cast<OpenFile*>(p);
}

std::int32_t fileConstructor(Vm& vm) {
    std::string_view path = vm.slot(2).as<String>()->view();
    std::string_view mode = vm.slot(3).as<String>()->view();
    std::string full;
    if (!confinedPath(vm, path, full)) return vm.throwError("cannot open file: path outside the file root");
    platform::os::FileOpen how;
    bool append = false;
    if (mode.empty()) return vm.throwError("invalid file mode");
    bool plus = mode.find('+') != std::string_view::npos;
    // Only the first letter and a '+' anywhere count. 'w' and 'a' open for reading as well, with
    // or without the '+'.
    switch (mode[0]) {
    case 'r': how = plus ? platform::os::FileOpen::ReadWriteAlways : platform::os::FileOpen::Read; break;
    case 'w': how = platform::os::FileOpen::ReadWriteCreateTruncate; break;
    case 'a': how = platform::os::FileOpen::ReadWriteAlways; append = true; break;
    default: return vm.throwError("invalid file mode");
    }
    // The slot is taken before the file is opened and given back if that fails. After that,
    // closeOpenFile gives it back.
    if (!vm.takeFileSlot()) return vm.throwError(kTooManyOpenFiles);
    int fd = platform::os::openFile(full.c_str(), how);
    if (fd == platform::os::kInvalidFile) {
        vm.giveFileSlot();
        return vm.throwError("cannot open file");
    }
    auto* f = new OpenFile;
    f->m_file = fd;
    f->m_vm = &vm;
    // Appending only sets the starting position to the end; a later seek can move it anywhere.
    if (append) {
        std::int64_t size = platform::os::getFileSize(fd);
        f->m_position = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    // From here the instance owns f, and the hook deletes it when the instance is released.
    vm.setInstanceUserPointer(1, f);
    vm.setReleaseHook(1, closeFileHook);
    return 0;
}

std::int32_t fileLen(Vm& vm) {
    OpenFile* f = selfFile(vm);
    if (!f || f->m_file == platform::os::kInvalidFile) return vm.throwError("file is closed");
    vm.pushInteger(static_cast<std::int32_t>(platform::os::getFileSize(f->m_file)));
    return 1;
}

std::int32_t fileTell(Vm& vm) {
    OpenFile* f = selfFile(vm);
    if (!f) return vm.throwError("file is closed");
    vm.pushInteger(static_cast<std::int32_t>(f->m_position));
    return 1;
}

// Moves only the stored position and does not touch the file. A position past the end is accepted,
// and eos() is then true.
std::int32_t fileSeek(Vm& vm) {
    OpenFile* f = selfFile(vm);
    std::int32_t at = vm.slot(2).toInt();
    if (!f || at < 0) return vm.throwError("invalid seek");
    f->m_position = static_cast<std::uint64_t>(at);
    return 0;
}

std::int32_t fileEos(Vm& vm) {
    OpenFile* f = selfFile(vm);
    if (!f || f->m_file == platform::os::kInvalidFile) return vm.throwError("file is closed");
    vm.pushBool(static_cast<std::int64_t>(f->m_position) >= platform::os::getFileSize(f->m_file));
    return 1;
}

std::int32_t fileReadBlob(Vm& vm) {
    OpenFile* f = selfFile(vm);
    std::int32_t n = vm.slot(2).toInt();
    if (!f || f->m_file == platform::os::kInvalidFile) return vm.throwError("file is closed");
    // Bounds the request before a buffer of that size is made.
    if (n < 0 || static_cast<std::size_t>(n) > kMaxString) return vm.throwError("invalid size");
    Blob* b = new Blob(vm);
    vm.gcLink(b);
    Value v(b);
    if (!b->resize(static_cast<std::size_t>(n))) return -1;
    std::int64_t got = f->m_vm ? platform::os::readFileAt(f->m_file, b->m_bytes.data(), b->m_bytes.size(), f->m_position)
                               : platform::os::readFile(f->m_file, b->m_bytes.data(), b->m_bytes.size());
    if (got < 0) return vm.throwError("io error");
    // Trims the blob to what was read: asking for 100 bytes at position 90 of a 96-byte file gives
    // 6. At the end of the file the result is an empty blob, not an error.
    b->resize(static_cast<std::size_t>(got));
    f->m_position += static_cast<std::uint64_t>(got);
    vm.pushValue(std::move(v));
    return 1;
}

std::int32_t fileWriteBlob(Vm& vm) {
    OpenFile* f = selfFile(vm);
    if (!f || f->m_file == platform::os::kInvalidFile) return vm.throwError("file is closed");
    const Blob* b = vm.slot(2).as<Blob>();
    // writeFile writes at the handle's own position, so that is first set from m_position; the
    // standard streams skip this step. A short write counts as an error and leaves m_position
    // unchanged.
    if ((f->m_vm && platform::os::seekFile(f->m_file, static_cast<std::int64_t>(f->m_position), platform::os::SeekFrom::Begin) < 0) ||
        platform::os::writeFile(f->m_file, b->m_bytes.data(), b->m_bytes.size()) != static_cast<std::int64_t>(b->m_bytes.size()))
        return vm.throwError("io error");
    f->m_position += b->m_bytes.size();
    return 0;
}

std::int32_t fileClose(Vm& vm) {
    if (OpenFile* f = selfFile(vm)) closeOpenFile(*f);
    return 0;
}

bool readWhole(Vm& vm, std::string_view path, std::string& text) {
    std::string full;
    if (!confinedPath(vm, path, full)) return false;
    int fd = platform::os::openFile(full.c_str(), platform::os::FileOpen::Read);
    if (fd == platform::os::kInvalidFile) return false;
    std::int64_t size = platform::os::getFileSize(fd);
    // Rejects a failed size query, which is negative, before the unsigned comparison and the
    // resize.
    bool ok = size >= 0 && static_cast<std::uint64_t>(size) <= kMaxString;
    if (ok) {
        text.resize(static_cast<std::size_t>(size));
        // A read that returns fewer bytes than the size fails, so a script is not compiled from
        // part of its file.
        ok = platform::os::readFileAt(fd, text.data(), text.size(), 0) == size;
    }
    platform::os::closeFile(fd);
    return ok;
}

std::int32_t ioLoadFile(Vm& vm) {
    std::string path(vm.slot(2).as<String>()->view());
    std::string text;
    if (!readWhole(vm, path, text)) return vm.throwError("cannot read file");
    // Follows baseCompileString: the path serves as the source name, and success leaves the
    // compiled function on the stack.
    if (!vm.compileBuffer(text, path, false)) return vm.raised() ? -1 : vm.throwError(vm.lastErrorText());
    return 1;
}

std::int32_t ioDoFile(Vm& vm) {
    // ioLoadFile reads the same slot 2 and leaves the function on the stack. The root table pushed
    // next is its `this`, the one argument call is told about, and the value the script returns
    // becomes the result.
    if (ioLoadFile(vm) < 0) return -1;
    vm.pushRootTable();
    if (!vm.call(1, true, false)) return -1;
    return 1;
}

} // namespace

void registerIoLibrary(Vm& vm) {
    Value root = vm.rootTable();
    vm.newClass(false);
    // Tags the class so that getInstanceUserPointer can recognise its instances by &fileTag.
    vm.setTypeTag(-1, &fileTag);
    Value cls = vm.popValue();
    addFunctions(vm, cls, {
        {"constructor", fileConstructor, 3, "xss"},
        {"len", fileLen, 1, nullptr},
        {"tell", fileTell, 1, nullptr},
        {"seek", fileSeek, 2, "xn"},
        {"eos", fileEos, 1, nullptr},
        {"readblob", fileReadBlob, 2, "xn"},
        {"writeblob", fileWriteBlob, 2, "xu"},
        {"close", fileClose, 1, nullptr},
    });
    vm.setSlot(root, vm.makeString("file"), cls, Vm::Lookup::Raw, true);
    // The process's standard streams as instances of "file".
    const struct {
        const char* m_name;
        int m_file;
    } streams[] = {{"stdin", 0}, {"stdout", 1}, {"stderr", 2}};
    for (const auto& stream : streams) {
        Value instance = vm.makeInstance(cls.as<Class>());
        if (instance.m_type != Type::Instance) continue;
        auto* f = new OpenFile;
        // m_vm stays null, so close() and the hook leave the stream open, while the hook still
        // frees the OpenFile.
        f->m_file = stream.m_file;
        instance.as<Instance>()->m_userPointer = f;
        instance.as<Instance>()->m_hook = closeFileHook;
        vm.setSlot(root, vm.makeString(stream.m_name), instance, Vm::Lookup::Raw, true);
    }
    addFunctions(vm, root, {
        {"loadfile", ioLoadFile, 2, ".s"},
        {"dofile", ioDoFile, 2, ".s"},
    });
}

} // namespace sqvm
