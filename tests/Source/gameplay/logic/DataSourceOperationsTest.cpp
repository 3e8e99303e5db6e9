// The two-operand, one-operand and n-ary operation data sources.
#include "Source/gameplay/logic/tDataSourceNOperation.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tDataSourceOperation.h"
#include "Source/gameplay/logic/tDataSourceSingleOperation.h"
#include "tests/Source/gameplay/DataSourceFixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace data_source_operations_test {

using namespace triggertest;
using TriggerSystem::DataSourceNOperation;
using TriggerSystem::DataSourceOperation;
using TriggerSystem::DataSourceSingleOperation;

// Runs the operator codes of the operation data sources against tables of inputs and expected
// results, then checks how whole nodes behave. The two-operand and one-operand codes go straight
// through the static apply functions, while the n-ary codes need a node with operands and a tickAt
// call before its value is read. A helper creates each node and looks its data source up in the
// manager. The static_cast there is unchecked, so the library id must match the class.
class DataSourceOperations : public DataSourceTest {
protected:
    DataSourceOperation& newOperation()
    {
        return *static_cast<DataSourceOperation*>(
            manager().findDataSource(node(kDataSourceFlags, librarytypes::kDataSourceOperation)));
    }
    DataSourceNOperation& newNOperation()
    {
        return *static_cast<DataSourceNOperation*>(
            manager().findDataSource(node(kDataSourceFlags, librarytypes::kDataSourceNOperation)));
    }
    // An n-ary operation over variables holding the values (set as an event sets them, unclamped).
    DataSourceNOperation& over(int32_t code, const std::vector<float>& values)
    {
        // Operands are added in the order of the values, which a later test relies on to find the
        // last one.
        DataSourceNOperation& n = newNOperation();
        n.setOperator(code, false);
        for (const float value : values) {
            CountingVariable& v = newVariable();
            v.setValue(value);
            n.addOperand(v.getObject());
        }
        return n;
    }
};

TEST_F(DataSourceOperations, TwoOperandOperators)
{
    struct Case {
        int32_t code;
        float a;
        float b;
        float result;
    };
    // Division and remainder by zero give 0, and the remainder keeps the sign of the dividend: -7
    // by 3 is -1. For a negative base, code 7 drops the fraction of the exponent: -2 to 3.9
    // becomes -2 cubed, -8, and -8 to one third becomes a power of 0, so 1. Codes 14 to 16 cut
    // both operands to integers first: 5.9 and 3.2 act as 5 and 3, giving 1, 7 and 6. Codes
    // outside the table, 18 and -1, give 0.
    const Case cases[] = {
        {0, 2.5f, 4.0f, 6.5f},      {1, 2.5f, 4.0f, -1.5f},      {2, 2.5f, 4.0f, 10.0f},
        {3, 5.0f, 0.0f, 0.0f},      {3, 5.0f, 2.0f, 2.5f},       {4, -1.0f, 3.0f, 3.0f},
        {5, -1.0f, 3.0f, -1.0f},    {6, 7.0f, 0.0f, 0.0f},       {6, -7.0f, 3.0f, -1.0f},
        {6, 7.5f, 2.0f, 1.5f},      {7, -8.0f, 1.0f / 3.0f, 1.0f}, {7, 0.0f, -1.0f, 0.0f},
        {7, -2.0f, 3.9f, -8.0f},    {7, 4.0f, 0.5f, 2.0f},       {8, 3.0f, 3.0f, 1.0f},
        {9, 3.0f, 3.0f, 0.0f},      {10, 4.0f, 3.0f, 1.0f},      {11, 4.0f, 3.0f, 0.0f},
        {12, 3.0f, 3.0f, 1.0f},     {13, 4.0f, 3.0f, 0.0f},      {14, 5.9f, 3.2f, 1.0f},
        {15, 5.9f, 3.2f, 7.0f},     {16, 5.9f, 3.2f, 6.0f},      {17, 0.0f, 0.0f, 0.0f},
        {17, 1.0f, 0.0f, 90.0f},    {17, 0.0f, -1.0f, 180.0f},   {18, 1.0f, 1.0f, 0.0f},
        {-1, 1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DataSourceOperation::apply(c.code, c.a, c.b), c.result, 1e-4f)
            << "code " << c.code << " of " << c.a << ", " << c.b;
}

TEST_F(DataSourceOperations, OneOperandOperators)
{
    struct Case {
        int32_t code;
        float x;
        float result;
    };
    // Angles are in degrees and the trigonometric results are scaled by 1000, so the sine of 90 is
    // 1000. The inverse codes limit their input first: 2000 counts as 1000 and gives 90. The root
    // of -4 is 0. Code 11 cuts 5.9 to 5 and inverts its bits, giving -6. Code 12 rounds halves
    // away from zero, so -2.5 becomes -3.
    const Case cases[] = {
        {0, 2.5f, -2.5f},      {1, -2.5f, 2.5f},     {2, -0.1f, -1.0f},   {2, 0.0f, 0.0f},
        {3, 90.0f, 1000.0f},   {4, 180.0f, -1000.0f}, {5, 45.0f, 1000.0f}, {6, 2000.0f, 90.0f},
        {6, 500.0f, 30.0f},    {7, -5000.0f, 180.0f}, {8, 1000.0f, 45.0f}, {9, -1.0f, 0.0f},
        {9, 1.0f, 0.0f},       {10, -4.0f, 0.0f},    {10, 16.0f, 4.0f},   {11, 0.0f, -1.0f},
        {11, 5.9f, -6.0f},     {12, -2.5f, -3.0f},   {12, 2.5f, 3.0f},    {13, -2.5f, -3.0f},
        {14, -2.5f, -2.0f},    {15, 3.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DataSourceSingleOperation::apply(c.code, c.x), c.result, 1e-2f) << "code " << c.code << " of " << c.x;
}

TEST_F(DataSourceOperations, BoundOperandsAndOperatorAreReadAtEvaluation)
{
    DataSourceOperation& op = newOperation();
    CountingVariable& a = newVariable();
    CountingVariable& code = newVariable();
    a.setTargetValue(7.0f, false);
    // The bound code is cut, not rounded: 6.9 selects 6, the remainder, and 7 by 2 leaves 1.
    // Swapped operands would give 2.
    code.setTargetValue(6.9f, false);
    a.addBinding(op.getObject(), OBJECT_PROPERTY_ID_OPERATION_VALUE1, false);
    code.addBinding(op.getObject(), OBJECT_PROPERTY_ID_OPERATION_TYPE, false);
    op.setOperand(1, 2.0f, false);
    tickAt(1);
    EXPECT_EQ(op.getOperator(), 6);
    EXPECT_FLOAT_EQ(op.getValue(), 1.0f);
    // A bound code above the range is held at 17, the last operator, instead of reaching apply as
    // an unknown code.
    code.setTargetValue(99.0f, false);
    tickAt(2);
    EXPECT_EQ(op.getOperator(), 17);
}

TEST_F(DataSourceOperations, NaryOperators)
{
    struct Case {
        int32_t code;
        std::vector<float> values;
        float result;
    };
    // An empty list gives 0 even for the product. Codes 2 and 3 both give 1 for a single operand.
    // The maximum of a lone -200000000 and the minimum of a lone 200000000 come out as 0. Codes 7
    // to 9 work on integers, but a single operand passes through uncut, so 5.7 stays 5.7.
    const Case cases[] = {
        {0, {1, 2, 6}, 9},           {0, {}, 0},           {1, {2, 3, 4}, 24},       {1, {}, 0},
        {2, {5, 5, 5}, 1},           {2, {5, 7}, 0},       {2, {5}, 1},              {3, {5, 5, 7}, 1},
        {3, {5, 5}, 0},              {3, {5}, 1},          {4, {-200000000}, 0},     {4, {-3, 8, 2}, 8},
        {5, {200000000}, 0},         {5, {-3, 8, 2}, -3},  {6, {1, 2, 6}, 3},        {6, {}, 0},
        {7, {5.7f}, 5.7f},           {7, {5.7f, 3.2f}, 1}, {8, {5.7f, 3.2f}, 7},     {9, {5.7f, 3.2f}, 6},
        {7, {}, 0},
    };
    for (const Case& c : cases) {
        DataSourceNOperation& n = over(c.code, c.values);
        tickAt(1);
        EXPECT_FLOAT_EQ(n.getValue(), c.result) << "code " << c.code << " of " << c.values.size() << " values";
    }
}

TEST_F(DataSourceOperations, ABoundOperatorSwitchesAndARemovedOperandLeavesTheList)
{
    DataSourceNOperation& n = over(0, {1, 2, 6});
    tickAt(1);
    EXPECT_FLOAT_EQ(n.getValue(), 9.0f);
    CountingVariable& code = newVariable();
    code.setTargetValue(6.0f, false);
    code.addBinding(n.getObject(), OBJECT_PROPERTY_ID_NOPERATION_TYPE, false);
    tickAt(2);
    EXPECT_FLOAT_EQ(n.getValue(), 3.0f);
    // The loop leaves the last operand in six, the variable holding 6. Removing it through the
    // manager must also take it out of the node, so the mean becomes (1 + 2) / 2 = 1.5.
    kz::BaseObject* six = nullptr;
    for (kz::BaseObject* operand : n.getOperands())
        six = operand;
    EXPECT_TRUE(manager().removeObject(six));
    EXPECT_FALSE(n.hasOperand(six));
    EXPECT_EQ(n.getOperands().getCount(), 2);
    tickAt(3);
    EXPECT_FLOAT_EQ(n.getValue(), 1.5f);
}

// Operands are evaluated on the caller's path: a loop through an operand ends at the guard. An
// operand object without a data source counts for nothing.
TEST_F(DataSourceOperations, AnOperandLoopEndsAndAnObjectWithoutADataSourceIsSkipped)
{
    DataSourceNOperation& n = over(6, {4});
    DataSourceOperation& op = newOperation();
    n.addOperand(op.getObject());
    n.addBinding(op.getObject(), OBJECT_PROPERTY_ID_OPERATION_VALUE1, false);
    op.setOperand(1, 2.0f, false);
    // The flag is shared by all data sources, so it is cleared first; finding it set afterwards
    // shows that this tick met the loop.
    TriggerSystem::DataSource::flags().chainLoop = false;
    tickAt(1);
    EXPECT_TRUE(TriggerSystem::DataSource::flags().chainLoop);
    // Only a value that is a number is asked for, not a particular result of the cut loop.
    EXPECT_FALSE(std::isnan(n.getValue()));

    DataSourceNOperation& mean = over(6, {1, 5});
    mean.addOperand(object(0, 0));
    tickAt(2);
    // The plain object stays in the list but not in the divisor: (1 + 5) / 2 = 3, where counting
    // it as zero would give 2.
    EXPECT_FLOAT_EQ(mean.getValue(), 3.0f);
    EXPECT_EQ(mean.getOperands().getCount(), 3);
}

TEST_F(DataSourceOperations, ACopyTakesTheOperatorAndTheOperands)
{
    DataSourceNOperation& n = over(4, {1, 9});
    // The third argument names the object to copy from. The copy must evaluate by itself: the
    // maximum of 1 and 9 is 9.
    kz::BaseObject* copy = node(kDataSourceFlags, librarytypes::kDataSourceNOperation, n.getObject());
    auto& copied = *static_cast<DataSourceNOperation*>(manager().findDataSource(copy));
    EXPECT_EQ(copied.getOperator(), 4);
    EXPECT_EQ(copied.getOperands().getCount(), 2);
    tickAt(1);
    EXPECT_FLOAT_EQ(copied.getValue(), 9.0f);
}

} // namespace data_source_operations_test
