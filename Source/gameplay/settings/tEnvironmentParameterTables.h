#pragma once

namespace kz::graphics {
class ShaderData;
}

// What the track settings read of the track renderer: the parameter tables of its sky material and
// of the material that carries the fog, whose parameter ranges the environment sliders map onto.
// Either may be null (no renderer, a headless run).
class IEnvironmentParameterTables {
public:
    virtual ~IEnvironmentParameterTables() = default;
    virtual const kz::graphics::ShaderData* getSkyParameters() const = 0;
    virtual const kz::graphics::ShaderData* getFogParameters() const = 0;
};
