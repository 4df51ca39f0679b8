#include "platform/RuntimeClass.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/tests/TestRuntimeClasses.h"

namespace {

using platform::CObject;
using platform::CRuntimeClass;
using platform_test::CTestGadget;
using platform_test::CTestWidget;

TEST(RuntimeClass, RegisteredClassIsFoundByItsNameAndCreatesItsObject) {
    const CRuntimeClass* record = CRuntimeClass::FromName("CTestWidget");
    ASSERT_EQ(record, RUNTIME_CLASS(CTestWidget));
    EXPECT_STREQ(record->m_className, "CTestWidget");

    std::unique_ptr<CObject> object(record->CreateObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRuntimeClass(), RUNTIME_CLASS(CTestWidget));
    auto* widget = dynamic_cast<CTestWidget*>(object.get());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->m_value, 7);
}

TEST(RuntimeClass, DerivedClassHasItsOwnRecord) {
    const CRuntimeClass* record = CRuntimeClass::FromName("CTestGadget");
    ASSERT_EQ(record, RUNTIME_CLASS(CTestGadget));
    std::unique_ptr<CObject> object(record->CreateObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetRuntimeClass(), RUNTIME_CLASS(CTestGadget));
    EXPECT_NE(dynamic_cast<CTestGadget*>(object.get()), nullptr);
}

TEST(RuntimeClass, OnlyTheExactNameIsFound) {
    EXPECT_EQ(CRuntimeClass::FromName("ctestwidget"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CTestWidget "), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CTest"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName(""), nullptr);
}

CObject* CreateNothing() {
    return nullptr;
}

TEST(RuntimeClass, FirstRecordOfANameStaysAndBadRecordsAreIgnored) {
    static const CRuntimeClass impostor{"CTestWidget", &CreateNothing};
    CRuntimeClass::Register(&impostor);
    EXPECT_EQ(CRuntimeClass::FromName("CTestWidget"), RUNTIME_CLASS(CTestWidget));

    static const CRuntimeClass unnamed{nullptr, &CreateNothing};
    CRuntimeClass::Register(&unnamed);
    CRuntimeClass::Register(nullptr);

    static const CRuntimeClass noFactory{"CTestNoFactory", nullptr};
    CRuntimeClass::Register(&noFactory);
    const CRuntimeClass* record = CRuntimeClass::FromName("CTestNoFactory");
    ASSERT_EQ(record, &noFactory);
    EXPECT_EQ(record->CreateObject(), nullptr);
}

TEST(RuntimeClass, BaseObjectHasNoRecord) {
    CObject object;
    EXPECT_EQ(object.GetRuntimeClass(), nullptr);
}

}  // namespace
