/*
 * Tests the registry that maps file extensions to TDibGraphic subclasses: lookup by file name,
 * creation of an empty instance, the error for an unknown extension and the order of the
 * registered list. SetUp saves the current registrations and replaces them with two stub classes;
 * TearDown clears the registry and registers the saved entries again, so the rest of the run sees
 * the registry it started with.
 */
#include <gtest/gtest.h>

#include "imaging/errors.h"
#include "imaging/graphic_registry.h"

namespace pictova::imaging {
namespace {

// The two stubs differ only in ClassName, which tells the tests which class the registry created.
class TAlphaGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TAlphaGraphic";
  const char* ClassName() const override { return kClassName; }
};
class TBetaGraphic : public TDibGraphic {
 public:
  static constexpr const char* kClassName = "TBetaGraphic";
  const char* ClassName() const override { return kClassName; }
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = RegisteredGraphicFormats();
    ClearGraphicClassRegistry();
    // TIF is registered twice, Beta first, to show that lookups take the earlier registration.
    RegisterGraphicClass("jpeg", "Alpha", GraphicClassOf<TAlphaGraphic>());
    RegisterGraphicClass("TIF", "Beta", GraphicClassOf<TBetaGraphic>());
    RegisterGraphicClass("NOEXT", "Beta", GraphicClassOf<TBetaGraphic>());
    RegisterGraphicClass("TIF", "Alpha", GraphicClassOf<TAlphaGraphic>());
  }
  void TearDown() override {
    ClearGraphicClassRegistry();
    for (const auto& f : saved_) RegisterGraphicClass(f.extension, f.description, *f.graphic_class);
  }
  std::vector<TGraphicFormat> saved_;
};

// The extension is the text after the last dot in the last path part, compared without case; a
// name with no dot counts as its own extension.
TEST_F(RegistryTest, LooksUpByLastExtensionIgnoringCase) {
  struct Case {
    const char* name;
    const TGraphicClass* expected;
  } cases[] = {
      {"/photos/Holiday.JPEG", &GraphicClassOf<TAlphaGraphic>()},
      {"holiday.Jpeg", &GraphicClassOf<TAlphaGraphic>()},
      {"a.b.tif", &GraphicClassOf<TBetaGraphic>()},  // the first of two registrations
      {"noext", &GraphicClassOf<TBetaGraphic>()},     // a bare name is its own extension
      {"jpeg", &GraphicClassOf<TAlphaGraphic>()},
      {"*.TIF", &GraphicClassOf<TBetaGraphic>()},
      {"photo.png", nullptr},
      {"dir.jpeg/photo", nullptr},  // the dot belongs to a folder
  };
  // Both a matching class and a null result for an unknown extension are checked through the same
  // table.
  for (const Case& c : cases) EXPECT_EQ(GraphicClassForFile(c.name), c.expected) << c.name;
}

TEST_F(RegistryTest, CreatesInstancesOfTheRegisteredClass) {
  // x.tif resolves to TBetaGraphic, the first TIF registration, and the new instance starts empty.
  auto image = CreateGraphicForFile("x.tif");
  EXPECT_STREQ(image->ClassName(), "TBetaGraphic");
  EXPECT_TRUE(image->IsEmpty());
}

// The message keeps the extension as typed, in its original case, and leaves it empty for a name
// without a dot.
TEST_F(RegistryTest, UnregisteredExtensionIsAClearError) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"scan.xyz", "Graphic files of .xyz format are not supported or not registered"},
      {"Scan.XyZ", "Graphic files of .XyZ format are not supported or not registered"},
      {"README", "Graphic files of  format are not supported or not registered"},
  };
  for (const Case& c : cases) {
    try {
      CreateGraphicForFile(c.name);
      ADD_FAILURE() << c.name;
    } catch (const EZuzezeriError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// All four registrations are kept, including the duplicate TIF. They stay in the order registered,
// and the extension is stored upper-case ("jpeg" is listed as "JPEG").
TEST_F(RegistryTest, KeepsRegistrationsInOrderWithDescriptions) {
  const auto formats = RegisteredGraphicFormats();
  ASSERT_EQ(formats.size(), 4u);
  EXPECT_EQ(formats[0].extension, "JPEG");
  EXPECT_EQ(formats[0].description, "Alpha");
  EXPECT_EQ(formats[3].extension, "TIF");
}

}  // namespace
}  // namespace pictova::imaging
