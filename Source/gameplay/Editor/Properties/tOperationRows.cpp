/*
 * Connects the property sheet to the operators and operands of the computing data sources and to
 * an area trigger's list type. Two constant tables pair each property id with a reader and a
 * writer; registerRows hands them to the shared builders, and the ObjectGroup setters at the end
 * look the same tables up again when a value arrives. Readers and writers first ask for a specific
 * node type, and where that lookup gives null they read 0 or write nothing. The operand list of
 * the n-operation goes its own way, because it holds objects instead of a number.
 */
#include "Source/gameplay/Editor/Properties/tOperationRows.h"

#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tDataSourceNOperation.h"
#include "Source/gameplay/logic/tDataSourceOperation.h"
#include "Source/gameplay/logic/tDataSourceSingleOperation.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "kz/base/kzMathDefs.h"

namespace operation_rows {

using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using TriggerSystem::DataSource;
using TriggerSystem::DataSourceNOperation;
using TriggerSystem::DataSourceOperation;
using TriggerSystem::DataSourceSingleOperation;
using TriggerSystem::TriggerArea;

// Slider bounds are whole numbers, so the data source's limit is cast once here. The rows use it
// with both signs, which makes their range symmetric around 0.
constexpr int32_t kValueLimit = static_cast<int32_t>(DataSource::kValueLimit);
// The area trigger's list-type page, opened by its "trigger by" link.
constexpr int32_t kTriggerByPage = 10;

// ---- Items ----

void operationItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // The number of each pair is the code that readOperator returns and writeOperator stores, so
    // it has to agree with the node's own numbering. A new operator also needs a larger
    // kOperatorCount, or writeOperator clamps its code to the last one counted.
    TriggerNodeRows::addItems(items, {{0, "EP_ADD"},         {1, "EP_SUBSTRACT"},  {2, "EP_MULTIPLY"},
                                      {3, "EP_DIVIDE"},      {4, "EP_MAX"},        {5, "EP_MIN"},
                                      {6, "EP_MODULO"},      {7, "EP_POW"},        {8, "EP_EQUALS"},
                                      {9, "EP_NOT_EQUALS"},  {10, "EP_GREATER"},   {11, "EP_LESS"},
                                      {12, "EP_GREATER_EQ"}, {13, "EP_LESS_EQ"},   {14, "EP_AND"},
                                      {15, "EP_OR"},         {16, "EP_XOR"},       {17, "EP_ATAN2"}});
}

void nOperationItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // A numbering of its own: 2 is equality here but multiplication in the two-operand list, so a
    // code can't be carried from one kind of node to another.
    TriggerNodeRows::addItems(items, {{0, "EP_ADD"},
                                      {1, "EP_MULTIPLY"},
                                      {2, "EP_EQUALS"},
                                      {3, "EP_NOT_EQUALS"},
                                      {4, "EP_MAX"},
                                      {5, "EP_MIN"},
                                      {6, "EP_MEAN"},
                                      {7, "EP_AND"},
                                      {8, "EP_OR"},
                                      {9, "EP_XOR"}});
}

void singleOperationItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // Numbered separately again: 11 is the logical not here and less-than in the two-operand list.
    TriggerNodeRows::addItems(items, {{0, "EP_NEG"},
                                      {1, "EP_ABS"},
                                      {2, "EP_SIGN"},
                                      {3, "EP_SIN"},
                                      {4, "EP_COS"},
                                      {5, "EP_TAN"},
                                      {6, "EP_ASIN"},
                                      {7, "EP_ACOS"},
                                      {8, "EP_ATAN"},
                                      {9, "EP_LOG"},
                                      {10, "EP_SQRT"},
                                      {11, "EP_NOT"},
                                      {12, "EP_ROUND"},
                                      {13, "EP_FLOOR"},
                                      {14, "EP_CEIL"}});
}

void listTypeItems(const ObjectGroup&, std::vector<PropertyTabItem>& items)
{
    // Just 0 and 1 are offered; writeListType folds other ids into these two.
    TriggerNodeRows::addItems(items, {{0, "EP_INCLUDE"}, {1, "EP_EXCLUDE"}});
}

// ---- The operator of each kind: the node stores a changed code and updates when allowed ----

template <class Node>
int32_t readOperator(const kz::BaseObject* object)
{
    // A null lookup yields code 0, which is also a real operator (addition, or negation for the
    // single operation), so a 0 doesn't prove that a node was found.
    const Node* source = TriggerNodeRows::dataSourceAs<Node>(object);
    return source != nullptr ? source->getOperator() : 0;
}

template <class Node>
void writeOperator(kz::BaseObject* object, int32_t itemId)
{
    // The id is clamped before it reaches the node: with a kOperatorCount of 18, an id of 25 would
    // store 17.
    if (Node* source = TriggerNodeRows::dataSourceAs<Node>(object))
        source->setOperator(TriggerNodeRows::clampItem(itemId, 0, Node::kOperatorCount - 1), true);
}

// ---- Operand values: shown truncated toward zero, kept with their fraction ----

template <int32_t Index>
int32_t readOperand(const kz::BaseObject* object)
{
    // An operand of -2.7 shows as -2 and one of 0.9 as 0, so a shown 0 doesn't mean that the
    // stored operand is 0.
    const auto* source = TriggerNodeRows::dataSourceAs<DataSourceOperation>(object);
    return source != nullptr ? kz::truncateToInt32(source->getOperand(Index)) : 0;
}

// Index is a template argument so that the table can hold a plain function for each operand: 0
// serves VALUE1 and 1 serves VALUE2. The value is passed on as a float, so 2.5 isn't rounded on
// its way to the node.
template <int32_t Index>
void writeOperand(kz::BaseObject* object, float value)
{
    if (auto* source = TriggerNodeRows::dataSourceAs<DataSourceOperation>(object))
        source->setOperand(Index, value, true);
}

int32_t readSingleSource(const kz::BaseObject* object)
{
    // The single operation has one operand and its getter takes no index, so it can't share
    // readOperand.
    const auto* source = TriggerNodeRows::dataSourceAs<DataSourceSingleOperation>(object);
    return source != nullptr ? kz::truncateToInt32(source->getOperand()) : 0;
}

void writeSingleSource(kz::BaseObject* object, float value)
{
    if (auto* source = TriggerNodeRows::dataSourceAs<DataSourceSingleOperation>(object))
        source->setOperand(value, true);
}

// ---- The area trigger's list type: 1 or more excludes ----

int32_t readListType(const kz::BaseObject* object)
{
    // Without an area trigger the result is 0, the include item.
    const auto* trigger = TriggerNodeRows::triggerAs<TriggerArea>(object);
    return trigger != nullptr ? static_cast<int32_t>(trigger->getListType()) : 0;
}

void writeListType(kz::BaseObject* object, int32_t itemId)
{
    // Ids of 1 and 7 both store 1, while 0 and -3 both store 0.
    if (auto* trigger = TriggerNodeRows::triggerAs<TriggerArea>(object))
        trigger->setListType(itemId >= 1 ? 1u : 0u);
}

// The entries are filled by position, so their order must follow the fields of TabRow. The first
// three differ in the node type their reader and writer are made for; the last belongs to another
// page but sits here so that the same lookup by id serves it.
const TabRow kOperatorTabs[] = {
    {OBJECT_PROPERTY_ID_OPERATION_TYPE, 0, true, true, ResolveItself, operationItems,
     TriggerNodeRows::itemOf<readOperator<DataSourceOperation>>, 0, writeOperator<DataSourceOperation>, false, nullptr},
    {OBJECT_PROPERTY_ID_NOPERATION_TYPE, 0, true, true, ResolveItself, nOperationItems,
     TriggerNodeRows::itemOf<readOperator<DataSourceNOperation>>, 0, writeOperator<DataSourceNOperation>, false,
     nullptr},
    {OBJECT_PROPERTY_ID_SINGLE_OPERATION_TYPE, 0, true, true, ResolveItself, singleOperationItems,
     TriggerNodeRows::itemOf<readOperator<DataSourceSingleOperation>>, 0, writeOperator<DataSourceSingleOperation>,
     false, nullptr},
    {OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_LIST_TYPE, kTriggerByPage, true, true, ResolveItself, listTypeItems,
     TriggerNodeRows::itemOf<readListType>, 0, writeListType, false, nullptr},
};

// The bounds are whole numbers, but the writers take a float, so a value with a fraction can still
// be stored inside the range.
const SliderRow kOperandValues[] = {
    {OBJECT_PROPERTY_ID_OPERATION_VALUE1, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 0,
     ObjectProperty::UnitPlain, readOperand<0>, SetterForm::Clamped, writeOperand<0>, false},
    {OBJECT_PROPERTY_ID_OPERATION_VALUE2, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 0,
     ObjectProperty::UnitPlain, readOperand<1>, SetterForm::Clamped, writeOperand<1>, false},
    {OBJECT_PROPERTY_ID_SINGLE_OPERATION_SOURCE, 0, true, true, ResolveItself, -kValueLimit, kValueLimit, 1, 0,
     ObjectProperty::UnitPlain, readSingleSource, SetterForm::Clamped, writeSingleSource, false},
};

// The operand objects in the order they were added.
ObjectProperty* buildOperands(ObjectGroup& group, int32_t propertyId)
{
    // The lambda just appends to the targets: a member that is no n-operation adds nothing, and
    // the operands of one that is keep their order.
    return PropertyProtocol::buildPicker(group, propertyId, 0, ResolveItself,
                                         [](kz::BaseObject* object, std::vector<kz::BaseObject*>& targets) {
                                             if (auto* source = TriggerNodeRows::dataSourceAs<DataSourceNOperation>(object))
                                                 for (kz::BaseObject* operand : source->getOperands())
                                                     targets.push_back(operand);
                                         });
}

// The list replaces the operands: emptied, then each object added in order (a repeated one
// keeps its first place).
void replaceOperands(DataSourceNOperation& source, const ObjectGroup::TargetList& objects)
{
    // The operands are copied first, so that the removal loop doesn't walk the very list it is
    // shrinking.
    ObjectGroup::TargetList previous(2);
    for (kz::BaseObject* operand : source.getOperands())
        previous.pushBack(operand);
    for (kz::BaseObject* operand : previous)
        source.removeOperand(operand);
    // Adding after every old operand is gone is what gives the node the order of the new list:
    // operands A, B replaced by B, C, A end as B, C, A. Had A and B stayed, C would have landed
    // behind them.
    for (kz::BaseObject* object : objects)
        source.addOperand(object);
    // In the paused editor the result shows the new operands at once.
    if (DataSource::isEditorPaused())
        source.propagate();
}

} // namespace operation_rows

void OperationRows::registerRows()
{
    using namespace operation_rows;
    // The tables supply builders for the operators and the operand values; writes to them go
    // through the ObjectGroup methods below, which apply the same tables. The operand objects need
    // a builder of their own, since neither table has a row for them.
    TriggerNodeRows::registerBuilders<kOperatorTabs>();
    TriggerNodeRows::registerBuilders<kOperandValues>();
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_NOPERATION_OPERANDS, buildOperands);
    // The list type is a plain setting of the area trigger, not an operation of the group.
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_AREA_TRIGGER_HIT_OBJECT_LIST_TYPE,
                                              TriggerNodeRows::applyTableRow<kOperatorTabs, int32_t>);
}

void ObjectGroup::setOperationType(int32_t propertyId, int32_t value)
{
    // The row is found by propertyId, so the table and not this method decides which node type is
    // written. The n-operation and single-operation setters make the same call.
    TriggerNodeRows::applyTableRow<operation_rows::kOperatorTabs, int32_t>(*this, propertyId, value);
}

void ObjectGroup::setOperationValue(int32_t propertyId, float value)
{
    // Shared with setSingleOperationSource: the id selects the operand that is written.
    TriggerNodeRows::applyTableRow<operation_rows::kOperandValues, float>(*this, propertyId, value);
}

void ObjectGroup::setNOperationType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<operation_rows::kOperatorTabs, int32_t>(*this, propertyId, value);
}

void ObjectGroup::setNOperationOperands(int32_t propertyId, const TargetList& value)
{
    (void)propertyId;
    // Each n-operation in the group gets the whole list, so afterwards they share the same
    // operands; other members are skipped.
    for (kz::BaseObject* member : getMembers())
        if (auto* source = TriggerNodeRows::dataSourceAs<TriggerSystem::DataSourceNOperation>(member))
            operation_rows::replaceOperands(*source, value);
}

void ObjectGroup::setSingleOperationType(int32_t propertyId, int32_t value)
{
    TriggerNodeRows::applyTableRow<operation_rows::kOperatorTabs, int32_t>(*this, propertyId, value);
}

void ObjectGroup::setSingleOperationSource(int32_t propertyId, float value)
{
    TriggerNodeRows::applyTableRow<operation_rows::kOperandValues, float>(*this, propertyId, value);
}
