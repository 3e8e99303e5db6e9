/*
 * Parses the text form of a shader object into a ShaderObject and checks descriptions made against
 * it. parseShaderObject walks the bytes line by line, hands each declaration to parseLine and
 * takes everything after the glsl line as source; readShaderObject adds the stage check and the
 * log line. Stream output and input layouts both start from that parsed interface: their entries
 * are matched to the program's outputs or inputs by semantic name, ignoring case, and index.
 * Results go out through reference parameters, and an object that failed to parse may be partly
 * filled.
 */
#include "platform/gfx/gfxShaderObject.h"

#include <epoxy/gl.h>

#include <cstring>
#include <sstream>
#include <strings.h>

namespace gfx {

namespace {

// Compared with the whole first line, so a trailing space or another number after the name is
// refused.
constexpr const char* kMagic = "zorvan-shader 1";
// Bounds object names as well as semantics and GLSL variables; a length of exactly 128 passes.
constexpr size_t kMaxName = 128;
constexpr uint32_t kMaxSemanticIndex = 63;
constexpr uint32_t kMaxLocation = 63;

// ASCII letters, digits and underscores, not empty and not starting with a digit. The ranges are
// spelled out, so the answer does not depend on the locale.
bool isIdentifier(const std::string& text)
{
    if (text.empty() || text.size() > kMaxName || (text[0] >= '0' && text[0] <= '9'))
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Reads one unsigned decimal word no greater than limit. Signs, hex and trailing letters fail on
// the digit test, and out keeps its old value on failure.
bool readNumber(std::istringstream& in, uint32_t limit, uint32_t& out)
{
    std::string word;
    // Five digits give at most 99999, so the sum below cannot overflow 32 bits. Leading zeros
    // count towards the five: 00012 reads as 12, 000012 is refused.
    if (!(in >> word) || word.empty() || word.size() > 5)
        return false;
    uint32_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    if (value > limit)
        return false;
    out = value;
    return true;
}

// Consumes a word when there is one, so it has to be the last test on a line.
bool atEnd(std::istringstream& in)
{
    std::string rest;
    return !(in >> rest);
}

// Compares with stageName's own words, so the spelling read here and the one logged stay the same.
// Case matters, and stage is left alone when nothing matches.
bool parseStage(const std::string& word, ShaderStage& stage)
{
    for (ShaderStage s : {ShaderStage::Pixel, ShaderStage::Vertex, ShaderStage::Geometry})
        if (word == stageName(s)) {
            stage = s;
            return true;
        }
    return false;
}

// Semantics match without regard to case, so TEXCOORD 1 equals texcoord 1 but not TEXCOORD 2. The
// name b must not be null.
bool sameSemantic(const std::string& a, uint32_t aIndex, const char* b, uint32_t bIndex)
{
    return aIndex == bIndex && strcasecmp(a.c_str(), b) == 0;
}

// One declaration line; false with a reason when it does not parse or breaks a bound.
bool parseLine(const std::string& line, ShaderObject& out, bool& sawStage, std::string& reason)
{
    // Words are split on any whitespace, so tabs and repeated spaces between them do not matter.
    std::istringstream in(line);
    std::string key;
    in >> key;
    ShaderInterface& io = out.interface;
    if (key == "name") {
        std::string name;
        // A name is looser than an identifier: any word up to the length limit will do, which lets
        // water_vs.o keep its dot.
        if (!(in >> name) || name.size() > kMaxName || !atEnd(in))
            return reason = "bad name", false;
        out.name = name;
        return true;
    }
    if (key == "stage") {
        std::string word;
        if (!(in >> word) || !parseStage(word, out.stage) || !atEnd(in))
            return reason = "bad stage", false;
        sawStage = true;
        return true;
    }
    if (key == "input") {
        ShaderInterface::Input input;
        // The tests read the stream as they go, so their order is the order of the words: "input
        // TEXCOORD 0 1" gives semantic TEXCOORD, index 0, location 1.
        if (!(in >> input.semantic) || !isIdentifier(input.semantic) || !readNumber(in, kMaxSemanticIndex, input.index) ||
            !readNumber(in, kMaxLocation, input.location) || !atEnd(in))
            return reason = "bad input", false;
        if (io.inputs.size() >= kMaxInputElements)
            return reason = "too many inputs", false;
        // Two inputs may share neither a semantic with its index nor a location. makeInputLayout
        // relies on this when it gives each matched element one location.
        for (const auto& other : io.inputs)
            if (sameSemantic(other.semantic, other.index, input.semantic.c_str(), input.index) ||
                other.location == input.location)
                return reason = "input declared twice", false;
        io.inputs.push_back(input);
        return true;
    }
    if (key == "output") {
        ShaderInterface::Output output;
        if (!(in >> output.semantic) || !isIdentifier(output.semantic) ||
            !readNumber(in, kMaxSemanticIndex, output.index) || !(in >> output.variable) ||
            !isIdentifier(output.variable) || !atEnd(in))
            return reason = "bad output", false;
        // Tested before the push, so the list never grows past the number of entries a
        // stream-output declaration may have.
        if (io.outputs.size() >= kMaxStreamOutputEntries)
            return reason = "too many outputs", false;
        io.outputs.push_back(output);
        return true;
    }
    if (key == "cbuffer") {
        ShaderInterface::ConstantBuffer buffer;
        // The limit of readNumber is inclusive, hence the minus one for a slot, while registers
        // may equal kMaxConstantRegisters. Zero registers are refused separately because
        // readNumber has no lower bound.
        if (!readNumber(in, kConstantBufferSlots - 1, buffer.slot) ||
            !readNumber(in, kMaxConstantRegisters, buffer.registers) ||
            buffer.registers == 0 || !atEnd(in))
            return reason = "bad cbuffer", false;
        for (const auto& other : io.constantBuffers)
            if (other.slot == buffer.slot)
                return reason = "cbuffer declared twice", false;
        io.constantBuffers.push_back(buffer);
        return true;
    }
    if (key == "view" || key == "sampler") {
        // Views and samplers share one syntax and differ in the slot limit and the mask they set.
        // Slots become bits, so view 0 and view 3 together give 1001 in binary, and repeating a
        // slot changes nothing.
        const bool view = key == "view";
        uint32_t slot = 0;
        if (!readNumber(in, (view ? kShaderViewSlots : kSamplerSlots) - 1, slot) || !atEnd(in))
            return reason = "bad " + key, false;
        (view ? io.viewSlots : io.samplerSlots) |= 1u << slot;
        return true;
    }
    // These flags take no argument. With an extra word the test fails and the line ends up as an
    // unknown declaration.
    if ((key == "writes-depth" || key == "discards") && atEnd(in)) {
        (key == "discards" ? io.discards : io.writesDepth) = true;
        return true;
    }
    reason = "unknown declaration";
    return false;
}

} // namespace

// The words are part of the file format as well as of the log, since parseStage accepts exactly
// what this returns. A value outside the three stages gives "unknown", which no file can name.
const char* stageName(ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::Pixel:
        return "pixel";
    case ShaderStage::Vertex:
        return "vertex";
    case ShaderStage::Geometry:
        return "geometry";
    }
    return "unknown";
}

// Needs the magic on the first line, then declarations in any order, with a stage before the glsl
// line. On failure out keeps what was read so far, which lets readShaderObject log the name.
bool parseShaderObject(const void* bytes, size_t size, ShaderObject& out, std::string& error)
{
    out = ShaderObject();
    // A null pointer with size zero passes here, reads no line and ends as "unknown magic".
    if (!bytes && size) {
        error = "no bytes";
        return false;
    }
    const char* text = static_cast<const char*>(bytes);
    const char* end = text ? text + size : text;
    size_t lineNumber = 0;
    bool sawStage = false;
    for (const char* at = text; at < end;) {
        // The bytes need no terminating NUL: the search is bounded by end, and a last line without
        // a newline runs up to end.
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        const char* lineEnd = newline ? newline : end;
        std::string line(at, lineEnd);
        // Accepts CRLF files. Only the header lines are trimmed; the source is copied with its
        // line ends as they are.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Moves on before the line is examined, so that at the glsl line it already points to the
        // first byte of the source.
        at = newline ? newline + 1 : end;
        ++lineNumber;
        // std::string carries a NUL along, but everything that reads it through c_str() would stop
        // there, so a name could be logged cut short.
        if (line.find('\0') != std::string::npos) {
            error = "line " + std::to_string(lineNumber) + ": NUL byte";
            return false;
        }
        if (lineNumber == 1) {
            if (line != kMagic) {
                error = "unknown magic";
                return false;
            }
            continue;
        }
        // From here on nothing is parsed: blank lines and lines starting with # belong to the
        // program, so #version and other directives survive. The stage must be known by now
        // because no later line can declare it.
        if (line == "glsl") {
            if (!sawStage) {
                error = "no stage";
                return false;
            }
            out.source.assign(at, end);
            // As with the header lines, a NUL would end the text early for a reader that takes it
            // as a C string.
            if (out.source.find('\0') != std::string::npos) {
                error = "NUL byte in the source";
                return false;
            }
            return true;
        }
        // Skipped lines are still counted, so the number in an error is the line's place in the
        // file.
        if (line.empty() || line[0] == '#')
            continue;
        std::string reason;
        if (!parseLine(line, out, sawStage, reason)) {
            error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
    }
    // No line at all means empty input and so no magic. Otherwise the lines were good but ran out
    // before the glsl line.
    error = lineNumber == 0 ? "unknown magic" : "no glsl section";
    return false;
}

Result readShaderObject(ShaderStage stage, const void* bytes, size_t size, ShaderObject& out)
{
    std::string error;
    if (!parseShaderObject(bytes, size, out, error)) {
        log(LogLevel::Error, "shader object %s: %s", out.name.empty() ? "(unnamed)" : out.name.c_str(), error.c_str());
        return Result::InvalidArg;
    }
    // The stage declared in the file must equal the one the caller is creating. Out is already
    // filled at this point, so the result has to be checked before it is used.
    if (out.stage != stage) {
        log(LogLevel::Error, "shader object %s: a %s program created as %s", out.name.c_str(), stageName(out.stage),
            stageName(stage));
        return Result::InvalidArg;
    }
    return Result::Ok;
}

// Turns the declaration into the list of names GL transform feedback captures, in entry order,
// followed by skips that pad each vertex to the stride. It covers one buffer fed from stream 0.
Result resolveStreamOutput(const ShaderObject& object, const StreamOutputEntry* entries, uint32_t entryCount,
                           const uint32_t* strides, uint32_t strideCount, uint32_t rasterizedStream,
                           std::vector<std::string>& varyings)
{
    varyings.clear();
    const char* name = object.name.c_str();
    if (!entries || entryCount == 0 || entryCount > kMaxStreamOutputEntries || !strides || strideCount != 1 ||
        rasterizedStream != 0) {
        log(LogLevel::Error, "shader object %s: stream output of %u entries, %u strides, rasterised stream %u", name,
            entryCount, strideCount, rasterizedStream);
        return Result::InvalidArg;
    }
    uint32_t used = 0;
    for (uint32_t i = 0; i < entryCount; ++i) {
        const StreamOutputEntry& e = entries[i];
        // The name is tested for null here because sameSemantic below passes it to strcasecmp.
        if (e.stream != 0 || e.outputSlot != 0 || !e.semanticName) {
            log(LogLevel::Error, "shader object %s: stream output entry %u is not on stream 0, slot 0", name, i);
            return Result::InvalidArg;
        }
        // Transform feedback captures whole variables: every entry is one float4 output.
        if (e.startComponent != 0 || e.componentCount != 4) {
            log(LogLevel::Error, "shader object %s: stream output entry %u captures components %u..%u, not a whole float4",
                name, i, e.startComponent, e.startComponent + e.componentCount);
            return Result::Unsupported;
        }
        // Looks the entry up among the declared outputs; the name captured is the output's GLSL
        // variable, not the semantic.
        const ShaderInterface::Output* found = nullptr;
        for (const auto& output : object.interface.outputs)
            if (sameSemantic(output.semantic, output.index, e.semanticName, e.semanticIndex))
                found = &output;
        if (!found) {
            log(LogLevel::Error, "shader object %s: stream output of %.64s%u, which the program does not write", name,
                e.semanticName, e.semanticIndex);
            return Result::InvalidArg;
        }
        varyings.push_back(found->variable);
        // Four floats of four bytes. Three entries bring this to 48.
        used += 16;
    }
    const uint32_t stride = strides[0];
    // The stride must hold all the captured outputs and be a whole number of four-byte components,
    // since the gap below is counted in components. The names gathered so far are dropped on
    // failure.
    if (stride < used || stride % 4 != 0 || stride > 2048) {
        log(LogLevel::Error, "shader object %s: stream output stride %u for %u bytes of outputs", name, stride, used);
        varyings.clear();
        return Result::InvalidArg;
    }
    // GL names skips of one to four components, so a larger gap takes several. Two entries and a
    // stride of 56 leave (56 - 32) / 4 = 6 components: gl_SkipComponents4, then
    // gl_SkipComponents2.
    for (uint32_t gap = (stride - used) / 4; gap > 0;) {
        const uint32_t skip = gap < 4 ? gap : 4;
        varyings.push_back("gl_SkipComponents" + std::to_string(skip));
        gap -= skip;
    }
    return Result::Ok;
}

// The object is read first because the entries can only be matched to its outputs. Varyings are
// cleared before that, so a failed read does not leave names from an earlier call.
Result readStreamOutputObject(const void* bytes, size_t size, const StreamOutputEntry* entries, uint32_t entryCount,
                              const uint32_t* strides, uint32_t strideCount, uint32_t rasterizedStream,
                              ShaderObject& out, std::vector<std::string>& varyings)
{
    varyings.clear();
    const Result read = readShaderObject(ShaderStage::Geometry, bytes, size, out);
    if (read != Result::Ok)
        return read;
    return resolveStreamOutput(out, entries, entryCount, strides, strideCount, rasterizedStream, varyings);
}

// Returns a pointer into a static table, valid for the life of the program and not to be freed, or
// null for a format that vertex elements cannot have. Equal GL types are told apart by the flags:
// R8G8B8A8_UNORM turns a byte of 255 into 1.0, R8G8B8A8_UINT delivers the integer 255.
const VertexFormatInfo* vertexFormatInfo(Format format)
{
    // UDEC3 reaches the program as one uint it unpacks: GL has no packed integer attribute.
    static const VertexFormatInfo kTable[] = {
        {Format::R32_FLOAT, 4, 1, GL_FLOAT, false, false},
        {Format::R32G32_FLOAT, 8, 2, GL_FLOAT, false, false},
        {Format::R32G32B32_FLOAT, 12, 3, GL_FLOAT, false, false},
        {Format::R32G32B32A32_FLOAT, 16, 4, GL_FLOAT, false, false},
        {Format::R8G8B8A8_UNORM, 4, 4, GL_UNSIGNED_BYTE, true, false},
        {Format::R8G8B8A8_UINT, 4, 4, GL_UNSIGNED_BYTE, false, true},
        {Format::R16G16_UINT, 4, 2, GL_UNSIGNED_SHORT, false, true},
        {Format::R16G16B16A16_UINT, 8, 4, GL_UNSIGNED_SHORT, false, true},
        {Format::R16G16_SNORM, 4, 2, GL_SHORT, true, false},
        {Format::R16G16B16A16_SNORM, 8, 4, GL_SHORT, true, false},
        {Format::R16G16_UNORM, 4, 2, GL_UNSIGNED_SHORT, true, false},
        {Format::R16G16B16A16_UNORM, 8, 4, GL_UNSIGNED_SHORT, true, false},
        {Format::R10G10B10A2_UINT, 4, 1, GL_UNSIGNED_INT, false, true},
        {Format::R10G10B10A2_UNORM, 4, 4, GL_UNSIGNED_INT_2_10_10_10_REV, true, false},
        {Format::R16G16_FLOAT, 4, 2, GL_HALF_FLOAT, false, false},
        {Format::R16G16B16A16_FLOAT, 8, 4, GL_HALF_FLOAT, false, false},
    };
    for (const VertexFormatInfo& info : kTable)
        if (info.format == format)
            return &info;
    return nullptr;
}

// Checks the elements on their own, then gives each one the program reads its attribute location.
// Elements the program does not read stay in the layout, but an input without an element is
// refused. Out is empty unless the result is Ok.
Result makeInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytes, size_t vertexSize,
                       Ref<InputLayout>& out)
{
    constexpr uint32_t maxAttributes = kVertexAttributes;
    out.reset();
    ShaderObject program;
    const Result read = readShaderObject(ShaderStage::Vertex, vertexBytes, vertexSize, program);
    if (read != Result::Ok)
        return read;
    const char* name = program.name.c_str();
    // A null array is fine when count is zero, for a program that declares no inputs.
    if (count > kMaxInputElements || (count && !elements)) {
        log(LogLevel::Error, "input layout for %s: %u elements, at most %u", name, count, kMaxInputElements);
        return Result::InvalidArg;
    }
    std::vector<InputLayout::Attribute> attributes;
    for (uint32_t i = 0; i < count; ++i) {
        const InputElementDesc& e = elements[i];
        const VertexFormatInfo* format = vertexFormatInfo(e.format);
        const bool perInstance = e.inputClass == InputClass::PerInstance;
        // Per-instance elements must step by 1 and per-vertex ones carry 0; a class that is
        // neither fails too.
        const bool stepOk = perInstance ? e.stepRate == 1 : e.inputClass == InputClass::PerVertex && e.stepRate == 0;
        // Order matters: the null tests come before the name becomes a std::string and before
        // format is dereferenced. An element must end within 2048 bytes, so a 16-byte format may
        // start at 2032 at most. Formats here have at most 16 bytes, so the subtraction cannot
        // wrap.
        if (!e.semanticName || !isIdentifier(e.semanticName) || !format || e.inputSlot >= kVertexStreams || !stepOk ||
            e.alignedByteOffset % 4 != 0 || e.alignedByteOffset > 2048 - format->bytes) {
            log(LogLevel::Error, "input layout for %s: element %u (%.64s, format %u, stream %u, offset %u) is refused",
                name, i, e.semanticName ? e.semanticName : "", uint32_t(e.format), e.inputSlot, e.alignedByteOffset);
            return Result::InvalidArg;
        }
        // Compares with the elements already accepted, so each pair is seen once.
        for (const auto& other : attributes) {
            if (sameSemantic(other.semantic, other.element.semanticIndex, e.semanticName, e.semanticIndex)) {
                log(LogLevel::Error, "input layout for %s: %s%u given twice", name, e.semanticName, e.semanticIndex);
                return Result::InvalidArg;
            }
            // A stream steps per vertex or per instance as a whole (GL sets the rate per stream).
            if (other.element.inputSlot == e.inputSlot && other.element.inputClass != e.inputClass) {
                log(LogLevel::Error, "input layout for %s: stream %u mixes per-vertex and per-instance elements", name,
                    e.inputSlot);
                return Result::InvalidArg;
            }
        }
        InputLayout::Attribute attribute;
        attribute.element = e;
        // The name is kept in the attribute itself and the pointer in the copied element is
        // cleared, because that memory belongs to the caller. Later comparisons use
        // attribute.semantic.
        attribute.semantic = e.semanticName;
        attribute.element.semanticName = nullptr;
        attributes.push_back(std::move(attribute));
    }
    // At most one element can match, since duplicates were refused above.
    for (const auto& input : program.interface.inputs) {
        InputLayout::Attribute* match = nullptr;
        for (auto& attribute : attributes)
            if (sameSemantic(input.semantic, input.index, attribute.semantic.c_str(), attribute.element.semanticIndex))
                match = &attribute;
        if (!match) {
            log(LogLevel::Error, "input layout for %s: no element for the program's input %s%u", name,
                input.semantic.c_str(), input.index);
            return Result::InvalidArg;
        }
        // The parser accepts locations up to 63, but a layout has 16. A program reading location
        // 16 therefore parses and is refused here.
        if (input.location >= maxAttributes) {
            log(LogLevel::Error, "input layout for %s: the program reads %s%u at location %u, past %u attributes", name,
                input.semantic.c_str(), input.index, input.location, maxAttributes);
            return Result::InvalidArg;
        }
        match->location = input.location;
    }
    out = Ref<InputLayout>::adopt(new InputLayout(std::move(attributes)));
    return Result::Ok;
}

} // namespace gfx
