/*
 * Gives scripts a growable byte buffer with a read and write position. The global blob() creates
 * one, and its methods are found through the default delegate that registerBlobLibrary sets for
 * the type. writen, readn and seek share m_position, so consecutive calls walk through the bytes.
 * Numbers are stored with their lowest byte first, whatever the host's own order.
 */
#include "platform/sqvm/sqLibraries.h"
#include "platform/sqvm/sqVm.h"

#include <cstring>

namespace sqvm {

namespace {

Blob* selfBlob(Vm& vm) { return vm.slot(1).as<Blob>(); }

std::int32_t blobNew(Vm& vm) {
    std::int32_t size = vm.getTop() >= 2 ? vm.slot(2).toInt() : 0;
    if (size < 0) return vm.throwError("negative size");
    Blob* b = new Blob(vm);
    vm.gcLink(b);
    // v takes hold of the blob before resize, the step that can fail, so the early return does not
    // leave it without a holder.
    Value v(b);
    if (!b->resize(static_cast<std::size_t>(size))) return -1;
    vm.pushValue(std::move(v));
    return 1;
}

std::int32_t blobLen(Vm& vm) {
    vm.pushValue(Value::integer(static_cast<std::int32_t>(selfBlob(vm)->m_bytes.size())));
    return 1;
}

std::int32_t blobTell(Vm& vm) {
    vm.pushValue(Value::integer(static_cast<std::int32_t>(selfBlob(vm)->m_position)));
    return 1;
}

std::int32_t blobEos(Vm& vm) {
    vm.pushValue(Value::boolean(selfBlob(vm)->m_position >= selfBlob(vm)->m_bytes.size()));
    return 1;
}

std::int32_t blobResize(Vm& vm) {
    std::int32_t size = vm.slot(2).toInt();
    if (size < 0) return vm.throwError("negative size");
    return selfBlob(vm)->resize(static_cast<std::size_t>(size)) ? 0 : -1;
}

// The origin is a character code: 'b' for the start, which is the default, 'c' for the current
// position and 'e' for the end. In a blob of 10 bytes, seek(-4, 'e') goes to 6. The sum is made in
// 64 bits so it cannot overflow, and the end itself is a valid position from which writen can
// append.
std::int32_t blobSeek(Vm& vm) {
    Blob* b = selfBlob(vm);
    std::int64_t offset = vm.slot(2).toInt();
    std::int64_t origin = 0;
    if (vm.getTop() >= 3) {
        switch (vm.slot(3).toInt()) {
        case 'b': origin = 0; break;
        case 'c': origin = static_cast<std::int64_t>(b->m_position); break;
        case 'e': origin = static_cast<std::int64_t>(b->m_bytes.size()); break;
        default: return vm.throwError("invalid origin");
        }
    }
    std::int64_t at = origin + offset;
    if (at < 0 || at > static_cast<std::int64_t>(b->m_bytes.size())) return vm.throwError("seek out of range");
    b->m_position = static_cast<std::size_t>(at);
    return 0;
}

// Zero marks an unknown type, which both callers turn into an error.
std::size_t widthOf(std::int32_t type) {
    switch (type) {
    case 'c': case 'b': return 1;
    case 's': case 'w': return 2;
    case 'i': case 'f': return 4;
    default: return 0;
    }
}

std::int32_t blobWriten(Vm& vm) {
    Blob* b = selfBlob(vm);
    std::int32_t type = vm.slot(3).toInt();
    std::size_t width = widthOf(type);
    if (!width) return vm.throwError("invalid number type");
    std::uint32_t bits;
    if (type == 'f') {
        float f = vm.slot(2).toFloat();
        // Copies the float's bit pattern, so the byte loop below serves every type.
        std::memcpy(&bits, &f, sizeof bits);
    } else {
        bits = static_cast<std::uint32_t>(vm.slot(2).toInt());
    }
    // Grows the blob only as far as needed: writing 4 bytes at position 6 of 8 makes it 10 long.
    if (b->m_position + width > b->m_bytes.size() && !b->resize(b->m_position + width)) return -1;
    // Only the low bytes are kept, so 300 written as 'b' stores 44.
    for (std::size_t i = 0; i < width; ++i) b->m_bytes[b->m_position + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    b->m_position += width;
    return 0;
}

std::int32_t blobReadn(Vm& vm) {
    Blob* b = selfBlob(vm);
    std::int32_t type = vm.slot(2).toInt();
    std::size_t width = widthOf(type);
    if (!width) return vm.throwError("invalid number type");
    // A number that does not fit in the remaining bytes is refused whole, and the position stays
    // where it was.
    if (b->m_position + width > b->m_bytes.size()) return vm.throwError("io error");
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < width; ++i) bits |= static_cast<std::uint32_t>(b->m_bytes[b->m_position + i]) << (8 * i);
    b->m_position += width;
    Value v;
    switch (type) {
    // The narrowing cast restores the sign: the byte 0xFF reads as -1 with 'c' but as 255 with
    // 'b'. The same holds for 's' and 'w' with two bytes.
    case 'c': v = Value::integer(static_cast<std::int8_t>(bits)); break;
    case 'b': v = Value::integer(static_cast<std::int32_t>(bits)); break;
    case 's': v = Value::integer(static_cast<std::int16_t>(bits)); break;
    case 'w': v = Value::integer(static_cast<std::int32_t>(bits)); break;
    case 'i': v = Value::integer(static_cast<std::int32_t>(bits)); break;
    default: {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        v = Value::real(f);
        break;
    }
    }
    vm.pushValue(std::move(v));
    return 1;
}

std::int32_t blobToString(Vm& vm) {
    const Blob* b = selfBlob(vm);
    if (!vm.work(b->m_bytes.size())) return -1;
    vm.pushValue(vm.makeString(std::string_view(reinterpret_cast<const char*>(b->m_bytes.data()), b->m_bytes.size())));
    return vm.raised() ? -1 : 1;
}

} // namespace

void registerBlobLibrary(Vm& vm) {
    addFunction(vm, vm.rootTable(), "blob", blobNew, -1, ".n");
    Value methods = vm.newTableValue();
    addFunctions(vm, methods, {
        {"len", blobLen, 1, nullptr},
        {"tell", blobTell, 1, nullptr},
        {"eos", blobEos, 1, nullptr},
        {"resize", blobResize, 2, "un"},
        {"seek", blobSeek, -2, "unn"},
        {"writen", blobWriten, 3, "unn"},
        {"readn", blobReadn, 2, "un"},
        {"tostring", blobToString, 1, nullptr},
    });
    vm.setDefaultDelegate(Type::Blob, methods);
}

} // namespace sqvm
