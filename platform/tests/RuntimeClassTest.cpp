/*
 * Checks the records through which objects are made without naming their class in the code: a
 * record holds a name and a factory, CreateObject runs the factory, and the object leads back to
 * its record through GetRuntimeClass. Records are compared by address, so a class must have one
 * record of its own.
 */
#include "platform/RuntimeClass.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/tests/TestRuntimeClasses.h"

namespace {

using platform::CObject;
using platform::CRuntimeClass;
using platform_test::CTestGadget;
using platform_test::CTestWidget;

TEST(RuntimeClass, ARecordCarriesItsClassNameAndCreatesItsObject) {
    const CRuntimeClass* record = RUNTIME_CLASS(CTestWidget);
    EXPECT_STREQ(record->m_className, "CTestWidget");

    // The caller owns the object that CreateObject returns.
    std::unique_ptr<CObject> object(record->CreateObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRuntimeClass(), RUNTIME_CLASS(CTestWidget));
    auto* widget = dynamic_cast<CTestWidget*>(object.get());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->m_value, 7);
}

TEST(RuntimeClass, DerivedClassHasItsOwnRecord) {
    const CRuntimeClass* record = RUNTIME_CLASS(CTestGadget);
    EXPECT_STREQ(record->m_className, "CTestGadget");
    EXPECT_NE(record, RUNTIME_CLASS(CTestWidget));
    std::unique_ptr<CObject> object(record->CreateObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRuntimeClass(), RUNTIME_CLASS(CTestGadget));
    EXPECT_NE(dynamic_cast<CTestGadget*>(object.get()), nullptr);
}

CObject* CreateNothing() {
    return nullptr;
}

// Null comes about in two ways: there is no factory to call, or the factory itself returns null
// and that is passed on.
TEST(RuntimeClass, ARecordWithoutFactoryCreatesNothing) {
    const CRuntimeClass noFactory{"CTestNoFactory", nullptr};
    EXPECT_EQ(noFactory.CreateObject(), nullptr);
    const CRuntimeClass nothing{"CTestNothing", &CreateNothing};
    EXPECT_EQ(nothing.CreateObject(), nullptr);
}

TEST(RuntimeClass, BaseObjectHasNoRecord) {
    CObject object;
    EXPECT_EQ(object.GetRuntimeClass(), nullptr);
}

}  // namespace
