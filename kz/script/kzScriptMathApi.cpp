/*
 * Exposes the engine's float vectors, quaternion and matrix to Squirrel scripts, along with four
 * math constants. Each bind function opens a class definition on the machine and hands it the
 * engine types' own member pointers, so script calls run the engine's math directly. The matrix
 * elements are a separate step: they are added as variables that go through a getter and setter
 * pair, with the element's index as the only thing that tells them apart.
 */
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "platform/sqbind/sqBindClass.h"

#include <cstring>
#include <string>

namespace kz {

namespace {

using V2 = Vector2<float>;
using V3 = Vector3<float>;
using Quat = Quaternion<float>;
using Mat = Matrix<float>;

// Casting a member pointer to one of these picks a single overload: the operator taking another
// value of the type, or the one taking a float. Without the cast an overloaded name is ambiguous
// to the binder's templates.
template <typename T> using Binary = T (T::*)(const T&) const;
template <typename T> using Scaled = T (T::*)(float) const;
template <typename T> using Equal = bool (T::*)(const T&) const;

// The script names of the matrix elements are "_m" and the row and column digits; the member bytes
// are the element's index in row-major order.
int elementIndex(const void* member)
{
    // Copied out rather than read through an int pointer, as untyped bytes promise no alignment.
    int index = 0;
    std::memcpy(&index, member, sizeof index);
    return index;
}

std::int32_t getElement(sqvm::Vm& vm, void* object, const void* member)
{
    const int i = elementIndex(member);
    // Index 6 is row 1, column 2, the element scripts call "_m12".
    vm.pushFloat(static_cast<Mat*>(object)->m[i / 4][i % 4]);
    return 1;
}

void setElement(sqvm::Vm& vm, void* object, const void* member, std::int32_t valueIndex)
{
    const int i = elementIndex(member);
    static_cast<Mat*>(object)->m[i / 4][i % 4] = sqbind::memberValue<float>(vm, valueIndex);
}

// When the root table has no "Matrix" slot there is nothing to extend, and the elements are left
// out without an error.
void bindMatrixElements(sqvm::Vm& vm)
{
    if (!sqbind::pushRootSlot(vm, "Matrix"))
        return;
    sqvm::Handle matrixClass;
    vm.getStackObject(-1, matrixClass);
    // One record serves all sixteen elements, and its type tag is the one for Mat, which the
    // accessors cast the object to.
    const sqbind::MemberRecord record{getElement, setElement, sqbind::tagOf<Mat>(), sqbind::Access::ReadWrite};
    for (int i = 0; i < 16; ++i) {
        const std::string name = "_m" + std::to_string(i / 4) + std::to_string(i % 4);
        // The member bytes are those of an int, which elementIndex reads back with the same size,
        // so both sides must keep that type. For i = 7 the name is "_m13".
        sqbind::addMemberVariable(vm, matrixClass, name.c_str(), record, &i, sizeof i);
    }
    // Takes off the class that pushRootSlot left, so the stack ends as it began.
    vm.pop(1);
}

// The operators and members Vector2 and Vector3 share.
template <typename V> void bindVectorCommon(sqbind::ClassDef<V>& c)
{
    // Each arithmetic operator gets two entries under one name, for a vector operand and for a
    // float.
    c.op("_add", static_cast<Binary<V>>(&V::operator+)).op("_add", static_cast<Scaled<V>>(&V::operator+));
    c.op("_sub", static_cast<Binary<V>>(&V::operator-)).op("_sub", static_cast<Scaled<V>>(&V::operator-));
    c.op("_mul", static_cast<Binary<V>>(&V::operator*)).op("_mul", static_cast<Scaled<V>>(&V::operator*));
    c.op("_div", static_cast<Binary<V>>(&V::operator/)).op("_div", static_cast<Scaled<V>>(&V::operator/));
    c.op("_cmp", static_cast<Equal<V>>(&V::operator==));
    c.var("x", &V::x).var("y", &V::y);
    // An uncast member pointer compiles only while the engine type has a single overload of that
    // name; adding a second one means adding a cast here.
    c.method("dotProduct", &V::dotProduct);
}

void bindVector2(sqvm::Vm& vm)
{
    sqbind::ClassDef<V2> c(vm, "Vector2");
    c.constructor<>().constructor<float, float>();
    bindVectorCommon(c);
    c.method("crossProductXY", &V2::crossProductXY)
        .method("getLength", &V2::getLength)
        .method("getLengthSQ", &V2::getLengthSQ)
        .method("getNormalized", &V2::getNormalized)
        .method("normalize", &V2::normalize)
        .method("calculatePlanarAngle", &V2::calculatePlanarAngle);
}

void bindVector3(sqvm::Vm& vm)
{
    sqbind::ClassDef<V3> c(vm, "Vector3");
    c.constructor<>().constructor<float, float, float>();
    bindVectorCommon(c);
    // Bound here because the shared part covers only what Vector2 has too.
    c.var("z", &V3::z);
    c.method("crossProduct", &V3::crossProduct)
        .method("getLength", &V3::getLength)
        .method("getLengthSQ", &V3::getLengthSQ)
        .method("getNormalized", &V3::getNormalized)
        .method("normalize", &V3::normalize)
        .method("to2DXZ", &V3::to2DXZ);
}

void bindQuaternion(sqvm::Vm& vm)
{
    sqbind::ClassDef<Quat> c(vm, "Quaternion");
    // The one-argument form takes a vector, the two-argument form a vector and a float, and the
    // others plain floats.
    c.constructor<>()
        .constructor<float, float, float>()
        .constructor<float, float, float, float>()
        .constructor<const V3&>()
        .constructor<const V3&, float>();
    c.op("_add", &Quat::operator+).op("_sub", static_cast<Binary<Quat>>(&Quat::operator-));
    c.op("_mul", static_cast<Binary<Quat>>(&Quat::operator*)).op("_div", &Quat::operator/);
    c.op("_cmp", static_cast<Equal<Quat>>(&Quat::operator==));
    c.var("x", &Quat::x).var("y", &Quat::y).var("z", &Quat::z).var("w", &Quat::w);
    c.method("slerp", &Quat::slerp)
        .method("lerp", &Quat::lerp)
        .method("conjugate", &Quat::conjugate)
        .method("invert", &Quat::invert)
        .method("dotProduct", &Quat::dotProduct)
        .method("getLength", &Quat::getLength)
        .method("getNormalized", &Quat::getNormalized)
        .method("normalize", &Quat::normalize)
        .method("setupEulerAngles", &Quat::setupEulerAngles);
}

void bindMatrix(sqvm::Vm& vm)
{
    sqbind::ClassDef<Mat> c(vm, "Matrix");
    c.constructor<>();
    c.op("_mul", &Mat::operator*);
    // Both setRotation entries share a script name, and the cast decides whether the Vector3 or
    // the Quaternion version is bound.
    c.overload("setRotation", static_cast<void (Mat::*)(const V3&)>(&Mat::setRotation))
        .overload("setRotation", static_cast<void (Mat::*)(const Quat&)>(&Mat::setRotation))
        .overload("setRotationScaleTranslate", &Mat::setRotationScaleTranslate);
    c.method("setIdentity", &Mat::setIdentity)
        .method("setView", &Mat::setView)
        .method("setProjection", &Mat::setProjection)
        .method("setOrtho", &Mat::setOrtho)
        .method("setRotationTranslate", &Mat::setRotationTranslate)
        .method("setTranslate", &Mat::setTranslate)
        .method("setScaleTranslate", &Mat::setScaleTranslate)
        .method("setScale", &Mat::setScale)
        .method("getDeterminant", &Mat::getDeterminant)
        .method("getAdjoint", &Mat::getAdjoint)
        .method("transformVector", &Mat::transformVector)
        .method("transformVector3x3", &Mat::transformVector3x3)
        .method("transformProjectVector", &Mat::transformProjectVector);
}

} // namespace

void SquirrelVirtualMachine::registerMathApi()
{
    sqvm::Vm& vm = *m_vm;
    sqbind::bindConstant(vm, "KZ_PI", KZ_PI);
    sqbind::bindConstant(vm, "KZ_2_PI", KZ_2_PI);
    sqbind::bindConstant(vm, "KZ_HALF_PI", KZ_HALF_PI);
    sqbind::bindConstant(vm, "KZ_EPSILON", KZ_EPSILON);
    bindVector2(vm);
    bindVector3(vm);
    bindQuaternion(vm);
    bindMatrix(vm);
    // Has to follow bindMatrix, which defines the class this step looks up by name.
    bindMatrixElements(vm);
}

} // namespace kz
