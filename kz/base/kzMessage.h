#pragma once

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace kz {

// The base of every message peers exchange. A message is a 4-byte header (group, type id,
// sender, routing flags), a routing target when the message may pass through the session host,
// and the fields of its concrete class.
//
// Wire form, little-endian, no padding:
//   group (u8), type id (u8), sender (u8, 0xFF unknown), routing flags (u8);
//   target type (u8), when the routing mode is RouteThroughHost or RouteDirectWithRelay or
//   FlagRoutable is set; then the target id (u32), when that type is a member mask (3, 5, 6);
//   the body: the class's fields in declaration order, each at its own width.
// The message carries no length: it is read to the end of its stream data.
//
// A concrete class sets its group and type in its constructor and has
//     void save(ByteWriter& w) const { saveHeader(w); w.u32(m_field); }
//     void load(ByteReader& r) { loadHeader(r); readField(r, m_field); }
// A load that runs out of data leaves the fields that were not there as they were, and a field
// cut short takes the bytes that arrived over its previous value.
class Message {
public:
    class Target {
    public:
        enum Type : uint32_t {
            TypeNone = 0,
            TypeHost = 1,
            TypePeers = 2,
            TypeMember = 3,
            TypeGroup = 4,
            TypeGroupExcluding = 5,
            TypeSubGroup = 6,
        };

        explicit Target(uint32_t type = TypeNone) : m_type(type) {}

        // "TypeNone" ... "TypeSubGroup"; "<invalid>" for any other value.
        static const char* getTypeName(uint32_t type);
        // True for the types whose id is a member mask.
        static bool hasId(uint32_t type) { return type == TypeMember || type == TypeGroupExcluding || type == TypeSubGroup; }

        // The target part of a message whose routing flags are `flags`.
        void save(ByteWriter& out, uint8_t flags) const;
        void load(ByteReader& in, uint8_t flags);

        bool operator==(const Target&) const = default;

        uint32_t m_type;
        // Member mask, bit i for member index i.
        uint32_t m_id = 0;
    };

    enum RouteMode : uint8_t {
        RouteDefault = 0,
        RouteThroughHost = 1,
        RouteDirect = 2,
        RouteDirectWithRelay = 3,
    };
    static constexpr uint8_t kRouteModeMask = 0x03;
    static constexpr uint8_t FlagRoutable = 0x04;
    static constexpr uint8_t FlagRouted = 0x08;
    static constexpr uint8_t kSenderUnknown = 0xFF;
    // Group, type, sender, flags.
    static constexpr int kHeaderSize = 4;

    Message() = default;
    virtual ~Message() = default;
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;

    // The text after the last ':' of the class's full name; empty for the base.
    virtual const char* getTypeName() const { return ""; }
    // The text after the last ':' of fullName, or fullName when it has none.
    static const char* shortName(const char* fullName);

    uint8_t getRouteMode() const { return m_flags & kRouteModeMask; }
    // Whether the target part is on the wire for routing flags `flags`.
    static bool carriesTarget(uint8_t flags)
    {
        const uint8_t mode = flags & kRouteModeMask;
        return mode == RouteThroughHost || mode == RouteDirectWithRelay || (flags & FlagRoutable) != 0;
    }

    // The header and the target part, for classes whose body the caller writes.
    void saveHeader(ByteWriter& out) const;
    void loadHeader(ByteReader& in)
    {
        if (in.inWindow(kHeaderSize)) {
            // The usual header: all of it there, taken in one read.
            unsigned char header[kHeaderSize];
            in.bytes(header, kHeaderSize);
            m_group = header[0];
            m_type = header[1];
            m_sender = header[2];
            m_flags = header[3];
        } else {
            readField(in, m_group);
            readField(in, m_type);
            readField(in, m_sender);
            readField(in, m_flags);
        }
        if (carriesTarget(m_flags))
            m_target.load(in, m_flags);
    }
    // The base has no body.
    void save(ByteWriter& out) const { saveHeader(out); }
    void load(ByteReader& in) { loadHeader(in); }

    // Reads one body field of its own width. When fewer bytes remain, the ones there replace the
    // field's low-order bytes and the rest of it keeps its value; the reader then stays at the end.
    template <typename T>
    static void readField(ByteReader& in, T& field)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "a body field is a number");
        using Bits = std::conditional_t<sizeof(T) == 1, uint8_t,
                     std::conditional_t<sizeof(T) == 2, uint16_t,
                     std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        static_assert(sizeof(Bits) == sizeof(T), "a body field is 1, 2, 4 or 8 bytes wide");
        unsigned char raw[sizeof(T)];
        // Only a short read needs the field's bytes beneath the ones that arrive.
        if (!in.inWindow(static_cast<int>(sizeof(T))))
            bytes::store(raw, std::bit_cast<Bits>(field), sizeof(T), false);
        if (in.bytes(raw, static_cast<int>(sizeof(T))) > 0)
            field = std::bit_cast<T>(static_cast<Bits>(bytes::load(raw, sizeof(T), false)));
    }

    uint8_t m_group = 0;
    uint8_t m_type = 0;
    uint8_t m_sender = kSenderUnknown;
    uint8_t m_flags = 0;
    Target m_target;
    // The stream the message goes out on or came in on (0: the group's default). Never sent.
    uint32_t m_sendOption = 0;
};

} // namespace kz
