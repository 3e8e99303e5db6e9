/*
 * Turns shader bytes into linked GL programs, each holding a single stage, and wraps them in
 * GlShader objects. Both create calls empty the output, decode the bytes into a ShaderObject and
 * meet in makeShader, which takes the context lock and makes the context current before
 * buildProgram compiles and links. An ordinary shader passes no varyings and a stride of 0; a
 * geometry shader with stream output passes both. The finished GlShader owns the program name and
 * gives it back through the share when destroyed.
 */
#include "platform/gfx/gfxShaderObject.h"
#include "platform/gfx/gl/glDevice.h"

#include <algorithm>
#include <cstring>

namespace gfx::gl {

namespace {

GLenum glStage(ShaderStage stage)
{
    switch (stage) {
    case ShaderStage::Pixel:
        return GL_FRAGMENT_SHADER;
    case ShaderStage::Geometry:
        return GL_GEOMETRY_SHADER;
    case ShaderStage::Vertex:
        break;
    }
    // The vertex case leaves the switch to arrive here, so a value outside the three stages also
    // yields a vertex shader.
    return GL_VERTEX_SHADER;
}

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL reports 0 when there is no log, so at least one byte is kept and the call below has a
    // buffer to write to.
    std::string text(size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, GLsizei(text.size()), nullptr, text.data());
    // The reported length includes the terminator; cutting at the first zero removes it and yields
    // an empty string for an empty log.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string programLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string text(size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, GLsizei(text.size()), nullptr, text.data());
    text.resize(std::strlen(text.c_str()));
    return text;
}

// A separable program of one stage, so that the three stages combine in a program pipeline;
// transform feedback varyings must be named before the link. 0 after a logged failure.
GLuint buildProgram(const ShaderObject& object, const std::vector<std::string>& varyings)
{
    GLuint shader = glCreateShader(glStage(object.stage));
    const char* source = object.source.c_str();
    const GLint length = GLint(object.source.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        log(LogLevel::Error, "shader object %s: the program does not compile: %s", object.name.c_str(),
            shaderLog(shader).c_str());
        glDeleteShader(shader);
        return 0;
    }
    GLuint program = glCreateProgram();
    // Takes effect at the next link, so it must come before glLinkProgram.
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program, shader);
    if (!varyings.empty()) {
        std::vector<const char*> names;
        for (const std::string& v : varyings)
            names.push_back(v.c_str());
        glTransformFeedbackVaryings(program, GLsizei(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(program);
    // The linked program no longer needs the shader object. Detaching first lets the delete free
    // it at once, since GL keeps an attached shader alive.
    glDetachShader(program, shader);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        log(LogLevel::Error, "shader object %s: the program does not link: %s", object.name.c_str(),
            programLog(program).c_str());
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace

GlShader::GlShader(GlShare& share, const ShaderObject& object, GLuint program, uint32_t streamStride)
    : Shader(object.stage, object.name, object.interface), program(program), streamOutput(streamStride != 0),
      streamStride(streamStride), m_share(&share)
{
    if (object.stage != ShaderStage::Geometry)
        return;
    GLint written = GL_POINTS;
    glGetProgramiv(program, GL_GEOMETRY_OUTPUT_TYPE, &written);
    // Transform feedback captures strips as separate primitives, so the strip types map to their
    // list types: a triangle strip of 5 vertices is recorded as 3 triangles.
    outputPrimitive = written == GL_TRIANGLE_STRIP ? GL_TRIANGLES : written == GL_LINE_STRIP ? GL_LINES : GL_POINTS;
}

GlShader::~GlShader() { m_share->destroyNamed(GlShare::Named::Program, program); }

Result GlDevice::makeShader(ShaderObject& object, const std::vector<std::string>& varyings, uint32_t streamStride,
                            Ref<Shader>& out)
{
    std::lock_guard<std::recursive_mutex> guard(m_context.lock());
    if (!makeCurrent())
        return Result::Failed;
    const GLuint program = buildProgram(object, varyings);
    // Runs before the result is tested, so a failed build gets its error check too.
    checkErrors("createShader");
    if (!program)
        return Result::InvalidArg;
    out = Ref<Shader>::adopt(new GlShader(*m_share, object, program, streamStride));
    return Result::Ok;
}

Result GlDevice::createShader(ShaderStage stage, const void* bytes, size_t size, Ref<Shader>& out)
{
    // Emptied first, so each failing return leaves the caller without a shader.
    out.reset();
    ShaderObject object;
    const Result read = readShaderObject(stage, bytes, size, object);
    if (read != Result::Ok)
        return read;
    return makeShader(object, {}, 0, out);
}

Result GlDevice::createGeometryShaderWithStreamOutput(const void* bytes, size_t size,
                                                      const StreamOutputEntry* entries, uint32_t entryCount,
                                                      const uint32_t* strides, uint32_t strideCount,
                                                      uint32_t rasterizedStream, Ref<Shader>& out)
{
    out.reset();
    ShaderObject object;
    std::vector<std::string> varyings;
    const Result made = readStreamOutputObject(bytes, size, entries, entryCount, strides, strideCount,
                                               rasterizedStream, object, varyings);
    if (made != Result::Ok)
        return made;
    // Only the first stride is kept. A non-zero value is what makes the GlShader constructor set
    // streamOutput.
    return makeShader(object, varyings, strides[0], out);
}

Result GlDevice::createInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytes,
                                   size_t vertexSize, Ref<InputLayout>& out)
{
    return makeInputLayout(elements, count, vertexBytes, vertexSize, out);
}

} // namespace gfx::gl
