#include <gtest/gtest.h>

#include <memory>

#include "Object.h"

namespace {
class CTestShape : public CObject {
  DECLARE_DYNAMIC(CTestShape)
};
class CTestCircle : public CTestShape {
  DECLARE_DYNCREATE(CTestCircle)
};
IMPLEMENT_DYNAMIC(CTestShape, CObject)
IMPLEMENT_DYNCREATE(CTestCircle, CTestShape)
}  // namespace

TEST(RuntimeClass, CreatesByExactName) {
  std::unique_ptr<CObject> obj(CRuntimeClass::CreateObject("CTestCircle"));
  ASSERT_NE(obj, nullptr);
  EXPECT_STREQ(obj->GetRuntimeClass()->m_lpszClassName, "CTestCircle");
  EXPECT_EQ(CRuntimeClass::CreateObject("ctestcircle"), nullptr);  // names are case-sensitive
  EXPECT_EQ(CRuntimeClass::CreateObject("CTestShape"), nullptr);   // registered, not creatable
  EXPECT_EQ(CRuntimeClass::FromName("CTestShape"), RUNTIME_CLASS(CTestShape));
  EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
}

TEST(RuntimeClass, KindOfFollowsTheBaseChain) {
  CTestCircle circle;
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CTestCircle)));
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CTestShape)));
  EXPECT_TRUE(circle.IsKindOf(RUNTIME_CLASS(CObject)));
  CTestShape shape;
  EXPECT_FALSE(shape.IsKindOf(RUNTIME_CLASS(CTestCircle)));
  EXPECT_EQ(DynamicDowncast<CTestCircle>(static_cast<CObject*>(&shape)), nullptr);
  EXPECT_EQ(DynamicDowncast<CTestShape>(static_cast<CObject*>(&circle)), &circle);
}
