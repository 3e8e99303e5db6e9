#pragma once

#include <cstdint>
#include <vector>

namespace kz {

class BaseObject;
class ByteReader;
class InputStream;
class OutputStream;

namespace graphics::engine {

// Turns scene trees into object streams and back. A tree is stored in two passes: the entry part
// (type, sub-type and record of every object, nested by separator bytes), then the after part
// (every object's after-record in the same order). A "GFX2" group holds several items, each a
// tree or a nested group.
//
// Streams come from files players share, so reading never trusts them: a kind the factory does
// not build, a record cut short, nesting deeper than kMaxDepth or an after-record that cannot be
// read ends the read, releases what was built and returns null. A stream that ends where a
// separator is due returns the tree read so far.
//
// One serializer per call, on the caller's stack; it is used by one thread.
class ObjectSerializer {
public:
    // Levels of nesting a read accepts, counting the root and each group as one.
    static constexpr int kMaxDepth = 64;

    ObjectSerializer() = default;
    ObjectSerializer(const ObjectSerializer&) = delete;
    ObjectSerializer& operator=(const ObjectSerializer&) = delete;

    // A tree or a group. With a parent, a tree is added to it (the parent holds it); without one,
    // or for a group, the caller receives the creation reference.
    BaseObject* read(InputStream& in, BaseObject* parent);
    // One entry and its children. Null for an unknown type (its children are read and dropped)
    // and on failure; failed() tells the two apart.
    BaseObject* readFirst(InputStream& in, BaseObject* parent);
    // The after part of the tree under the object; false when an after-record cannot be read.
    bool readAfter(InputStream& in, BaseObject* object);

    // The entry part, then the after part.
    bool write(OutputStream& out, BaseObject* object);
    // False when the object's entry could not be written; its bytes are taken back.
    bool writeFirst(OutputStream& out, BaseObject* object);
    bool writeAfter(OutputStream& out, BaseObject* object);

    // Whether the last read call failed (as opposed to meeting an unknown type).
    bool failed() const { return m_failed; }

    // Whether writing root's tree also writes the object: it is root, or it and every ancestor
    // below root are children that are written.
    static bool isWrittenWith(const BaseObject* object, const BaseObject* root);

private:
    BaseObject* readItem(ByteReader& in, BaseObject* parent, int depth);
    BaseObject* readGroup(ByteReader& in, int depth);
    BaseObject* readEntry(ByteReader& in, BaseObject* parent, int depth);
    bool readChildren(ByteReader& in, BaseObject* object, int depth);
    bool readAfterPart(ByteReader& in, BaseObject* object, int depth);
    // Releases a tree that is not to be returned, taking it off its parent first.
    static void discard(BaseObject* object);
    void fail(const char* function, int line, const char* reason);

    bool writeEntry(OutputStream& out, BaseObject* object);
    bool wasSkipped(const BaseObject* object) const;

    bool m_failed = false;
    // Objects whose entries could not be written: their after parts are left out too, so the
    // two passes stay in step.
    std::vector<const BaseObject*> m_skipped;
};

} // namespace graphics::engine
} // namespace kz
