#include "kz/graphics/kzShader.h"

#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShaderData.h"

namespace kz::graphics {

Shader::Shader(const String& name) : m_name(name, true), m_parameterTemplate(new ShaderData())
{
    addRef();
}

Shader::~Shader()
{
    m_parameterTemplate->release();
    if (m_manager != nullptr)
        m_manager->releaseShader(this);
}

void Shader::addVertexElement(const VertexElement& element, int32_t byteSize)
{
    m_vertexFormat.push_back(element);
    if (element.m_stream >= 0 && element.m_stream < kStreamCount)
        m_streamStrides[element.m_stream] = static_cast<uint8_t>(m_streamStrides[element.m_stream] + byteSize);
}

uint8_t Shader::getStreamStride(int32_t stream) const
{
    return stream >= 0 && stream < kStreamCount ? m_streamStrides[stream] : 0;
}

} // namespace kz::graphics
