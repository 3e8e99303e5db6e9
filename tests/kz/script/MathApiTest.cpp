/*
 * Checks the math types that scripts use in three ways: short scripts against exact result or
 * error text, constants bit for bit, and one long script against a NumPy program that works out
 * the same quantities in single precision. For the last, both sides print lines of a name followed
 * by numbers, parseRecords turns each output into a map, and the maps are compared value by value.
 * A record added or renamed on one side must therefore change on the other, with its numbers in
 * the same order. Machines built here need registerCoreApi before they run a script that uses
 * these names.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "tests/kz/script/ScriptTestMachine.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kz::SquirrelVirtualMachine;
using scripttest::evaluate;
using scripttest::ScriptFiles;

// Text forms of the math values, shared by every case.
constexpr const char* kPrelude = R"(
function s2(v) { return v.x + " " + v.y; }
function s3(v) { return v.x + " " + v.y + " " + v.z; }
function s4(q) { return q.x + " " + q.y + " " + q.z + " " + q.w; }
function sm(m) { local o = ""; for (local i = 0; i < 16; ++i) o += (i ? " " : "") + m["_m" + (i / 4) + (i % 4)]; return o; }
)";

// Results are compared as printed text, so the expected strings follow the way scripts print
// numbers: 5.0 appears as 5 and negative zero as -0. Overloads are chosen by argument type without
// conversion, which is why Vector3(1, 2, 3) and Vector2(1.0, 2.0) * 2 fail, yet assigning the
// integer 1 to v.x stores a float. Comparing with < fails because the comparison method returns a
// bool where an integer is required, and != is true for two equal normalised vectors because they
// are separate instances.
TEST(ScriptMathApi, EdgeCases)
{
    // Some expected values by hand. In the first slerp case the dot product is 2 * -0.8 = -1.6, so
    // at 0 the receiver (0, 0, 0, 2) comes back normalised and negated as (0, 0, 0, -1). In the
    // second it is 8, so the sign stays, and the target (0, 0, 3, 4), of length 5, becomes (0, 0,
    // 0.6, 0.8). setOrtho gives 2 / 4 = 0.5, 2 / 2 = 1 and 1 / 10 = 0.1 on the diagonal, while
    // 0.96 = 2 * 0.6 * 0.8 is left from the rotation. A zero quaternion normalises to the identity
    // through getNormalized but is left as it is by normalize.
    const std::vector<scripttest::ScriptCase> cases = {
        {"local v = Vector2(3.0, 4.0); return v.getLength() + \" \" + v.getLengthSQ();", "5 25"},
        {"return s2(Vector2(1.0, 2.0).crossProductXY());", "2 -1"},
        {"local o = \"\"; foreach (p in [[1.0, 0.0], [0.0, 1.0], [-1.0, 0.0], [0.0, -1.0], [1.0, -1.0], [0.0000005, -1.0]])"
         " o += format(\"%.8g \", Vector2(p[0], p[1]).calculatePlanarAngle()); return o;",
         "0 1.5707964 3.1415927 4.712389 5.4977875 4.712389 "},
        {"return s3(Vector3(1.0, 0.0, 0.0).crossProduct(Vector3(0.0, 1.0, 0.0)));", "0 0 1"},
        {"return s2(Vector3(1.0, 2.0, 3.0).to2DXZ());", "1 3"},
        {"return s2(Vector2(1.0, 2.0) * 2.0) + \"|\" + s2(Vector2(1.0, 2.0) + 1.0) + \"|\" + s2(Vector2(6.0, 8.0) / Vector2(2.0, 4.0));",
         "2 4|2 3|3 2"},
        {"return Vector2(1.0, 2.0) * 2;", "error: No match for given arguments"},
        {"return Vector3(1, 2, 3);", "error: No match for given arguments"},
        {"return s3(Vector3()) + \"|\" + s3(Vector3(1.0, 2.0, 3.0) - 1.0);", "0 0 0|0 1 2"},
        {"local a = Vector3(1.0, 2.0, 3.0); return s3(a + Vector3(1.0, 1.0, 1.0)) + \"|\" + s3(a + 2.0);", "2 3 4|3 4 5"},
        {"return Vector3(1.0, 2.0, 3.0) + 2;", "error: No match for given arguments"},
        {"return s4(Quaternion()) + \"|\" + sm(Matrix());", "0 0 0 1|0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"local q = Quaternion(Vector3(0.0, 0.0, 1.0), KZ_PI); return s3(q) + \" \" + (q.w != 0.0) + \" \" + (fabs(q.w) < 0.000001);",
         "0 0 1 true true"},
        {"return Quaternion(0.0, 0.0, 0.0).overloaded_cmp(Quaternion());", "true"},
        {"local q = Quaternion(0.0, 0.0, 0.0, 0.0); local n = q.getNormalized(); q.normalize(); return s4(n) + \"|\" + s4(q);",
         "0 0 0 1|0 0 0 0"},
        {"local n = Vector3().getNormalized(); return (n.x != n.x) + \" \" + (n.y != n.y) + \" \" + (n.z != n.z);", "true true true"},
        // At 0 the receiver normalised (negated when the dot product is negative), at 1 the target.
        {"local p = Quaternion(0.0, 0.0, 0.0, 2.0); local q = Quaternion(0.0, 0.6, 0.0, -0.8);"
         "return s4(p.slerp(q, 0.0)) + \"|\" + s4(p.slerp(q, 1.0)) + \"|\" + s4(p.lerp(q, 0.0)) + \"|\" + s4(p.lerp(q, 1.0));",
         "0 0 0 -1|0 0.6 0 -0.8|0 0 0 -1|0 0.6 0 -0.8"},
        {"local p = Quaternion(0.0, 0.0, 0.0, 2.0); local q = Quaternion(0.0, 0.0, 3.0, 4.0);"
         "return s4(p.slerp(q, 0.0)) + \"|\" + s4(p.slerp(q, 1.0)) + \"|\" + s4(p.lerp(q, 0.0)) + \"|\" + s4(p.lerp(q, 1.0));",
         "0 0 0 1|0 0 0.6 0.8|0 0 0 1|0 0 0.6 0.8"},
        {"local m = Matrix(); m.setTranslate(Vector3(1.0, 2.0, 3.0));"
         "return s3(m.transformVector(Vector3())) + \"|\" + s3(m.transformVector3x3(Vector3()));",
         "1 2 3|0 0 0"},
        // setOrtho writes seven elements: the rotation's off-diagonal ones and column 3 stay.
        {"local m = Matrix(); m.setRotation(Quaternion(0.0, 0.6, 0.0, 0.8)); m._m03 = 5.0; m._m13 = 6.0; m._m23 = 7.0;"
         "m.setOrtho(-2.0, 2.0, -1.0, 1.0, 0.0, 10.0); return sm(m);",
         "0.5 0 0.96 5 0 1 0 6 -0.96 0 0.1 7 -0 -0 -0 1"},
        {"local a = 0.7; local m = Matrix(); m.setRotation(Vector3(a, 0.0, 0.0)); local n = Matrix(); n.setRotation(Quaternion(a, 0.0, 0.0));"
         "for (local r = 0; r < 4; ++r) for (local c = 0; c < 4; ++c)"
         "  if (fabs(m[\"_m\" + r + c] - n[\"_m\" + c + r]) > 0.000001) return \"differ at \" + r + c;"
         "return m._m02 != 0.0 && m._m02 == -m._m20;",
         "true"},
        {"local m = Matrix(); m.setRotation(2.0); return 1;", "error: No match for given arguments"},
        {"local v = Vector3(); v.x = 1; return typeof v.x + \" \" + v.x;", "float 1"},
        {"return Vector3().dotProduct(Quaternion());", "error: Incorrect function argument"},
        {"return Vector3(1.0, 2.0, 3.0).dotProduct();", "error: Incorrect function argument"},
        {"local f = Vector3.getLength; return f.call(Quaternion());", "error: Invalid Instance Type"},
        {"return Vector2(1.0, 2.0) < Vector2(2.0, 3.0);", "error: _cmp must return an integer"},
        {"return Vector3(1.0, 2.0, 3.0).overloaded_cmp(Vector3(1.0, 2.0, 3.0)) + \" \" + Vector3().overloaded_cmp(Vector3(0.0, 0.0, 1.0));",
         "true false"},
        {"local a = Vector3(1.0, 2.0, 3.0); local b = a.getNormalized(); b.x = 9.0; return a.x + \" \" + (a.getNormalized() != a.getNormalized());",
         "1 true"},
        {"local m = Matrix(); m.setScaleTranslate(Vector3(2.0, 3.0, 4.0), Vector3(1.0, 2.0, 3.0)); return \"\" + m.getDeterminant();", "24"},
    };
    ScriptFiles files;
    // The prelude supplies s2, s3, s4 and sm, which the case scripts call without defining them.
    scripttest::expectCases(cases, files.settings(), scripttest::Machines::FreshPerCase, kPrelude);
}

// The values are compared as bit patterns, since printed text or a tolerance could hide a
// difference in the last bit.
TEST(ScriptMathApi, ConstantsAreBitExactAndReadOnly)
{
    ScriptFiles files;
    SquirrelVirtualMachine machine(files.settings());
    machine.registerCoreApi();
    // Doubling or halving a float changes only its exponent, so the first three patterns share
    // their low digits and differ by steps of 0x00800000: 0x3FC90FDB, 0x40490FDB, 0x40C90FDB.
    const std::pair<const char*, uint32_t> constants[] = {
        {"KZ_PI", 0x40490FDBu}, {"KZ_2_PI", 0x40C90FDBu}, {"KZ_HALF_PI", 0x3FC90FDBu}, {"KZ_EPSILON", 0x358637BDu}};
    for (const auto& [name, bits] : constants) {
        kz::SquirrelObject function;
        kz::SquirrelObject result;
        kz::SquirrelError error;
        // Compiled and run by hand because evaluate returns text, and the check needs the result
        // handle itself.
        ASSERT_TRUE(machine.compileScript((std::string("return ") + name + ";").c_str(), function, error));
        ASSERT_TRUE(machine.run(function, kz::SquirrelObject(), result, error));
        // The type is settled before the value is read, so the bits compared below belong to a
        // result that was a float in the script.
        ASSERT_EQ(result.getType(), sqvm::Type::Float) << name;
        const float value = result.toFloat();
        uint32_t got = 0;
        // Copies the representation. A cast to uint32_t would convert the value and turn 3.14 into
        // 3.
        std::memcpy(&got, &value, sizeof got);
        EXPECT_EQ(got, bits) << name;
    }
    // Assigning through the root table must fail with the constant's name in the message. The line
    // after it proves the value survived, as a stored 3.0 would make that comparison false.
    EXPECT_EQ(evaluate(machine, "::KZ_PI = 3.0; return 1;"), "error: setVar(): Cannot write to constant: KZ_PI");
    EXPECT_EQ(evaluate(machine, "return KZ_PI > 3.14;"), "true");
}

// Every value the script prints as "<name> <float> ..." lines, by name.
std::map<std::string, std::vector<double>> parseRecords(const std::string& text)
{
    // Keyed by name, so the two outputs are matched by record name and the order of their lines
    // does not matter.
    std::map<std::string, std::vector<double>> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        // The name is everything up to the first space, which is why both programs put a space
        // before each number. A blank line leaves the name empty.
        fields >> name;
        double v = 0;
        // Stops at the end of the line or at the first field that is not a number. The entry is
        // made when its first number is stored, so a name without numbers leaves no record, and a
        // name that appears twice collects both lines in one list. For example "cross 1 2 3"
        // becomes the key cross with three values.
        while (fields >> v)
            records[name].push_back(v);
    }
    return records;
}

// The same operations on the same inputs, once through the script interface, once from the
// formulas in single precision.
constexpr const char* kOracleScript = R"(
function f(v) { return format(" %.9g", v); }
function r2(v) { return f(v.x) + f(v.y); }
function r3(v) { return f(v.x) + f(v.y) + f(v.z); }
function r4(q) { return f(q.x) + f(q.y) + f(q.z) + f(q.w); }
function rm(m) { local o = ""; for (local i = 0; i < 16; ++i) o += f(m["_m" + (i / 4) + (i % 4)]); return o; }
local a = Vector3(0.3, -1.7, 2.5), b = Vector3(-0.8, 0.45, 1.2), e = Vector3(0.7, -0.4, 1.1);
local p = Quaternion(0.1, 0.7, -0.3, 0.6), q = Quaternion(-0.5, 0.2, 0.4, 0.75);
local o = "";
local angles = [[0.5, 0.25], [-0.5, 0.25], [-0.5, -0.25], [0.5, -0.25], [3.0, 0.0], [0.0, 0.0]];
for (local i = 0; i < angles.len(); ++i) o += "planar" + i + f(Vector2(angles[i][0], angles[i][1]).calculatePlanarAngle()) + "\n";
o += "v2norm" + r2(Vector2(0.3, -1.7).getNormalized()) + "\n";
o += "v2div" + r2(Vector2(0.3, -1.7) / 0.7) + "\n";
o += "cross" + r3(a.crossProduct(b)) + "\n";
o += "v3norm" + r3(a.getNormalized()) + "\n";
o += "v3len" + f(a.getLength()) + f(a.dotProduct(b)) + "\n";
o += "v3div" + r3(a / 0.7) + r3(a / b) + "\n";
o += "euler" + r4(Quaternion(0.7, -0.4, 1.1)) + r4(Quaternion(e)) + "\n";
o += "axis" + r4(Quaternion(b, 0.9)) + "\n";
o += "qmul" + r4(p * q) + r4(p / q) + "\n";
o += "slerp" + r4(p.slerp(q, 0.3)) + r4(p.slerp(q, 1.4)) + "\n";
o += "slerpneg" + r4(p.slerp(Quaternion(0.5, -0.2, -0.4, -0.75), 0.3)) + "\n";
o += "slerpnear" + r4(p.slerp(Quaternion(0.11, 0.69, -0.3, 0.6), 0.4)) + "\n";
o += "lerp" + r4(p.lerp(q, 0.3)) + r4(p.lerp(Quaternion(0.5, -0.2, -0.4, -0.75), 0.6)) + "\n";
local inv = Quaternion(0.2, 0.4, -0.6, 1.2); inv.invert(); o += "invert" + r4(inv) + r4(q.getNormalized()) + "\n";
local m = Matrix(); m.setRotation(e); o += "rotangles" + rm(m) + "\n";
m.setRotation(p); o += "rotquat" + rm(m) + "\n";
local rst = Matrix(); rst.setRotationScaleTranslate(p, Vector3(2.0, 0.5, -1.5), a); o += "rst" + rm(rst) + "\n";
m.setRotationTranslate(q, b); o += "rt" + rm(m) + "\n";
o += "det" + f(rst.getDeterminant()) + "\n";
o += "adj" + rm(rst.getAdjoint()) + "\n";
o += "mul" + rm(rst * m) + "\n";
m.setView(a, b, Vector3(0.0, 1.0, 0.0)); o += "view" + rm(m) + "\n";
local proj = Matrix(); proj.setProjection(1.2, 0.75, 0.1, 100.0); o += "proj" + rm(proj) + "\n";
o += "project" + r3(proj.transformProjectVector(a)) + "\n";
local ortho = Matrix(); ortho.setOrtho(-3.0, 5.0, -2.0, 4.0, 0.5, 50.0); o += "ortho" + rm(ortho) + "\n";
o += "transform" + r3(rst.transformVector(b)) + r3(rst.transformVector3x3(b)) + "\n";
return o;
)";

// The expected side. Values and sums are kept in float32, so rounding resembles that of the
// engine. The planar angle runs from 0 to two pi: for (-0.5, 0.25) the arctangent is -0.4636 and
// pi is added, giving 2.678, while for (0.5, -0.25) two pi is added, giving 5.820. With x near
// zero only the sign of y counts, so (0, 0) gives half pi. In slerp, p and q have the dot product
// 0.42; for qn, which is q negated, it is -0.42, p is flipped, and the result is the negative of
// the one for q.
constexpr const char* kOracleProgram = R"(
import numpy as np
F = np.float32
def out(name, *values):
    print(name, " ".join("%.9g" % float(v) for v in values))
def v(*c): return np.array(c, dtype=F)
PI, TWO_PI, HALF_PI = F(3.14159274), F(6.28318548), F(1.57079637)
def planar(x, y):
    x, y = F(x), F(y)
    if abs(x) < F(1e-6): return HALF_PI if y >= 0 else F(4.71238899)
    a = np.arctan(y / x)
    if x > 0: return a if y >= 0 else a + TWO_PI
    return a + PI
def normalized(a): return a * (F(1) / np.sqrt(np.sum(a * a, dtype=F)))
def cross(a, b): return v(a[1]*b[2] - a[2]*b[1], a[2]*b[0] - a[0]*b[2], a[0]*b[1] - a[1]*b[0])
def euler(a, b, c):
    al, be, ga = F(-a) / F(2), F(-b) / F(2), F(-c) / F(2)
    ca, sa, cb, sb, cg, sg = np.cos(al), np.sin(al), np.cos(be), np.sin(be), np.cos(ga), np.sin(ga)
    return v(cg*sb*ca - sg*cb*sa, cg*cb*sa + sg*sb*ca, cg*sb*sa + sg*cb*ca, cg*cb*ca - sg*sb*sa)
def hamilton(p, q):
    x, y, z, w = p
    return v(w*q[0] + x*q[3] + y*q[2] - z*q[1], w*q[1] - x*q[2] + y*q[3] + z*q[0], w*q[2] + x*q[1] - y*q[0] + z*q[3], w*q[3] - x*q[0] - y*q[1] - z*q[2])
def qnorm(q):
    l = np.sqrt(np.sum(q * q, dtype=F))
    return q / l if l > F(1e-6) else q
def slerp(p, q, t):
    t = F(t); d = np.sum(p * q, dtype=F)
    if d < 0: d, p = -d, -p
    if F(1) - d < F(0.05): wp, wq = F(1) - t, t
    else:
        th = np.arccos(d); s = np.sin(th)
        wp, wq = np.sin((F(1) - t) * th) / s, np.sin(t * th) / s
    return qnorm(wq * q + wp * p)
def lerp(p, q, t):
    t = F(t)
    if np.sum(p * q, dtype=F) < 0: p = -p
    return qnorm((F(1) - t) * p + t * q)
def rot_angles(e):
    ca, sa, cb, sb, cc, sc = np.cos(e[0]), np.sin(e[0]), np.cos(e[1]), np.sin(e[1]), np.cos(e[2]), np.sin(e[2])
    return np.array([[cb*ca, sc*sa - cc*sb*ca, sc*sb*ca + cc*sa, 0], [sb, cc*cb, -sc*cb, 0],
                     [-cb*sa, cc*sb*sa + sc*ca, cc*ca - sc*sb*sa, 0], [0, 0, 0, 1]], dtype=F)
def rot_quat(q, t=(0, 0, 0)):
    x, y, z, w = q
    return np.array([[x*x - y*y - z*z + w*w, F(2)*(x*y - w*z), F(2)*(x*z + w*y), 0],
                     [F(2)*(x*y + w*z), y*y - x*x - z*z + w*w, F(2)*(y*z - w*x), 0],
                     [F(2)*(x*z - w*y), F(2)*(y*z + w*x), z*z - x*x - y*y + w*w, 0], [t[0], t[1], t[2], 1]], dtype=F)
def minor(m, i, j): return np.delete(np.delete(m, i, 0), j, 1)
def det3(a): return a[0,0]*(a[1,1]*a[2,2] - a[1,2]*a[2,1]) - a[0,1]*(a[1,0]*a[2,2] - a[1,2]*a[2,0]) + a[0,2]*(a[1,0]*a[2,1] - a[1,1]*a[2,0])
def adjoint(m):
    r = np.zeros((4, 4), dtype=F)
    for i in range(4):
        for j in range(4): r[j, i] = F((-1) ** (i + j)) * det3(minor(m, i, j))
    return r
def matmul(a, b):
    r = np.zeros((4, 4), dtype=F)
    for i in range(4):
        for j in range(4): r[i, j] = np.sum(a[i, :] * b[:, j], dtype=F)
    return r
a, b, e = v(0.3, -1.7, 2.5), v(-0.8, 0.45, 1.2), v(0.7, -0.4, 1.1)
p, q, qn = v(0.1, 0.7, -0.3, 0.6), v(-0.5, 0.2, 0.4, 0.75), v(0.5, -0.2, -0.4, -0.75)
for i, (x, y) in enumerate([(0.5, 0.25), (-0.5, 0.25), (-0.5, -0.25), (0.5, -0.25), (3.0, 0.0), (0.0, 0.0)]): out("planar%d" % i, planar(x, y))
out("v2norm", *normalized(v(0.3, -1.7)))
out("v2div", *(v(0.3, -1.7) * (F(1) / F(0.7))))
out("cross", *cross(a, b))
out("v3norm", *normalized(a))
out("v3len", np.sqrt(np.sum(a * a, dtype=F)), np.sum(a * b, dtype=F))
out("v3div", *(a * (F(1) / F(0.7))), *(a / b))
out("euler", *euler(*e), *euler(*e))
s = np.sin(F(0.9) / F(2)); out("axis", b[0]*s, b[1]*s, b[2]*s, np.cos(F(0.9) / F(2)))
out("qmul", *hamilton(p, q), *(p / q))
out("slerp", *slerp(p, q, 0.3), *slerp(p, q, 1.4))
out("slerpneg", *slerp(p, qn, 0.3))
out("slerpnear", *slerp(p, v(0.11, 0.69, -0.3, 0.6), 0.4))
out("lerp", *lerp(p, q, 0.3), *lerp(p, qn, 0.6))
inv = qnorm(v(0.2, 0.4, -0.6, 1.2)); inv[:3] = -inv[:3]
out("invert", *inv, *qnorm(q))
out("rotangles", *rot_angles(e).flatten())
out("rotquat", *rot_quat(p).flatten())
rst = rot_quat(p, a); rst[0, :3] *= F(2); rst[1, :3] *= F(0.5); rst[2, :3] *= F(-1.5)
out("rst", *rst.flatten())
rt = rot_quat(q, b); out("rt", *rt.flatten())
out("det", sum(F((-1) ** j) * rst[0, j] * det3(minor(rst, 0, j)) for j in range(4)))
out("adj", *adjoint(rst).flatten())
out("mul", *matmul(rst, rt).flatten())
z = normalized(b - a); x = normalized(cross(v(0, 1, 0), z)); y = cross(z, x)
view = np.zeros((4, 4), dtype=F); view[:3, 0], view[:3, 1], view[:3, 2] = x, y, z
view[3] = v(-np.sum(x * a, dtype=F), -np.sum(y * a, dtype=F), -np.sum(z * a, dtype=F), 1)
out("view", *view.flatten())
c = np.cos(F(1.2) / F(2)) / np.sin(F(1.2) / F(2)); n, fa = F(0.1), F(100)
proj = np.zeros((4, 4), dtype=F); proj[0, 0], proj[1, 1], proj[2, 2], proj[2, 3], proj[3, 2] = F(0.75) * c, c, fa / (fa - n), 1, -n * fa / (fa - n)
out("proj", *proj.flatten())
h = np.append(a, F(1)); r = np.array([np.sum(h * proj[:, j], dtype=F) for j in range(4)], dtype=F)
out("project", *(r[:3] * (F(1) / r[3])))
l, ri, bo, t, n, fa = F(-3), F(5), F(-2), F(4), F(0.5), F(50)
ortho = np.zeros((4, 4), dtype=F); ortho[0, 0], ortho[1, 1], ortho[2, 2] = F(2) / (ri - l), F(-2) / (bo - t), F(1) / (fa - n)
ortho[3] = v(-(ri + l) / (ri - l), (bo + t) / (bo - t), -n / (fa - n), 1)
out("ortho", *ortho.flatten())
h = np.append(b, F(1))
out("transform", *[np.sum(h * rst[:, j], dtype=F) for j in range(3)], *[np.sum(b * rst[:3, j], dtype=F) for j in range(3)])
)";

// The inputs p and q are deliberately used without normalising them, so the matrices carry their
// length. The squared length of p is 0.95, which scales its rotation by that factor, and with the
// scales 2, 0.5 and -1.5 the determinant comes to 0.95 cubed times -1.5, about -1.286.
TEST(ScriptMathApi, ValuesMatchTheFormulasInSinglePrecision)
{
    ScriptFiles files;
    SquirrelVirtualMachine machine(scripttest::longRuns(files.settings()));
    machine.registerCoreApi();
    // All records come from a single run, and the statements in that script depend on their order:
    // "mul" multiplies by the matrix that the "rt" line left in m, so a setter put between them
    // would change the product. Numbers are printed with nine significant digits, enough to
    // identify a float exactly.
    const std::string got = evaluate(machine, kOracleScript);
    // A failed script comes back as text starting with "error". Without this check it would be
    // parsed like a record and show up only as a puzzling difference in counts.
    ASSERT_EQ(got.rfind("error", 0), std::string::npos) << got;
    const auto script = parseRecords(got);
    const auto oracle = parseRecords(zvtest::runPython(kOracleProgram));
    // Equal counts, together with the lookup of each oracle name below, mean that both sides hold
    // exactly the same set of names.
    ASSERT_EQ(script.size(), oracle.size());
    for (const auto& [name, expected] : oracle) {
        // Must come before the call to at, which throws when the name is not there.
        ASSERT_TRUE(script.count(name)) << name;
        const std::vector<double>& values = script.at(name);
        // One index walks both lists, so their lengths have to agree first. This also catches a
        // record cut short by a field that did not parse as a number.
        ASSERT_EQ(values.size(), expected.size()) << name;
        for (size_t i = 0; i < values.size(); ++i) {
            // Relative 1e-5; near zero, cancellation leaves an absolute error of a few float steps of
            // the operands.
            const double tolerance = std::max(1e-5 * std::fabs(expected[i]), 1e-6);
            // The two bounds meet at 0.1, where both are 1e-6. An expected 2.5 allows a difference
            // of 2.5e-5, and an expected 0 still allows 1e-6, where a purely relative bound would
            // demand an exact match.
            EXPECT_NEAR(values[i], expected[i], tolerance) << name << "[" << i << "]";
        }
    }
}

} // namespace
