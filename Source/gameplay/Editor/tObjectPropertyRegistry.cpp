#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"

#include "kz/base/kzHashMap.h"

namespace {

template <typename Setter>
kz::HashMap<int32_t, Setter>& setters()
{
    static kz::HashMap<int32_t, Setter> map;
    return map;
}

template <typename Setter>
void registerSetter(int32_t propertyId, Setter setter)
{
    if (setter != nullptr)
        setters<Setter>().insert(propertyId, setter);
    else
        setters<Setter>().erase(propertyId);
}

} // namespace

void ObjectPropertyRegistry::registerFloatSetter(int32_t propertyId, FloatSetter setter)
{
    registerSetter(propertyId, setter);
}

void ObjectPropertyRegistry::registerIntSetter(int32_t propertyId, IntSetter setter)
{
    registerSetter(propertyId, setter);
}

ObjectPropertyRegistry::FloatSetter ObjectPropertyRegistry::findFloatSetter(int32_t propertyId)
{
    return setters<FloatSetter>().findValue(propertyId);
}

ObjectPropertyRegistry::IntSetter ObjectPropertyRegistry::findIntSetter(int32_t propertyId)
{
    return setters<IntSetter>().findValue(propertyId);
}

void ObjectPropertyRegistry::clear()
{
    setters<FloatSetter>().reset();
    setters<IntSetter>().reset();
}
