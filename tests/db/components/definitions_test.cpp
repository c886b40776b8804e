// Field and index definitions: default sizes and size checks, index
// option rules, the search for an index by fields, and the conversions to
// and from the engine's descriptors.

#include "components_test_support.h"
#include "db/components/vellum_field_defs.h"
#include "db/core/field_types.h"

namespace pictova::db::components_test {
namespace {

TEST(FieldDefinitionTest, TypesGiveTheirDefaultSizesAndSizesAreChecked) {
  TVellumFieldDefs defs(nullptr);
  TVellumFieldDef& def = defs.AddFieldDef();
  def.SetDataType(ftString);
  // Setting the data type alone gives the size, with no SetSize call, so 20 is the default for
  // ftString.
  EXPECT_EQ(def.Size(), 20);
  struct Case {
    TFieldType Type;
    int Size;
    bool Valid;
  };
  // Each case pairs a type and size with whether SetSize accepts it. For example, ftString takes 0
  // through 512 but not 513 or -1, ftBCD takes up to 32, and ftInteger takes only 0 while ftMemo
  // refuses even 1.
  const Case cases[] = {{ftString, 0, true},     {ftString, 512, true},  {ftString, 513, false},
                        {ftString, -1, false},   {ftBCD, 32, true},      {ftBCD, 33, false},
                        {ftInteger, 4, false},   {ftInteger, 0, true},   {ftVarBytes, 1, true},
                        {ftGuid, 600, false},    {ftMemo, 1, false},     {ftFixedChar, 512, true}};
  for (const Case& c : cases) {
    TVellumFieldDef& item = defs.AddFieldDef();
    item.SetDataType(c.Type);
    // A case counts as valid exactly when SetSize leaves no error text, so a refused size makes
    // the left side false.
    EXPECT_EQ(DatabaseErrorText([&] { item.SetSize(c.Size); }).empty(), c.Valid) << c.Type << " " << c.Size;
  }
  // These defaults are read back from the same def after its type changes. ftDateTime and
  // ftGraphic both report 0.
  const std::pair<TFieldType, int> defaults[] = {{ftBCD, 4},   {ftBytes, 16}, {ftVarBytes, 16}, {ftGuid, 38},
                                                 {ftArray, 10}, {ftWideString, 20}, {ftDateTime, 0}, {ftGraphic, 0}};
  // Reusing the first def shows that each SetDataType replaces the size the previous type gave it.
  for (const auto& [type, size] : defaults) {
    def.SetDataType(type);
    EXPECT_EQ(def.Size(), size) << type;
  }
  // A failed Add leaves the list as it was.
  const int count = defs.Count();
  // 600 is over the 512 limit for ftString checked above, so this Add must fail without adding
  // anything.
  EXPECT_FALSE(DatabaseErrorText([&] { defs.Add(0, "Bad", ftString, 600, false); }).empty());
  EXPECT_EQ(defs.Count(), count);
}

TEST(FieldDefinitionTest, DescriptorsRoundTripEveryType) {
  TVellumFieldDefs defs(nullptr);
  struct Case {
    TFieldType Type;
    int Size;
    std::uint8_t Code;
    std::uint8_t Subtype;
    TFieldType ReadBack;
  };
  // Code is the descriptor's type code. Subtype tells apart types that share a code: ftMemo and
  // ftGraphic are both fldBlob, and ftGuid and ftFixedChar are both fldString. ReadBack is the
  // type read from the descriptor; ftTypedBinary, with no subtype, comes back as ftBlob.
  const Case cases[] = {
      {ftString, 15, fldString, 0, ftString},        {ftInteger, 0, fldInteger, 0, ftInteger},
      {ftBoolean, 0, fldBoolean, 0, ftBoolean},       {ftFloat, 0, fldFloat, 0, ftFloat},
      {ftDateTime, 0, fldTimestamp, 0, ftDateTime},  {ftMemo, 0, fldBlob, fldstMemo, ftMemo},
      {ftGraphic, 0, fldBlob, fldstGraphic, ftGraphic}, {ftAutoInc, 0, fldInteger, fldstAutoInc, ftAutoInc},
      {ftCurrency, 0, fldFloat, fldstMoney, ftCurrency}, {ftBCD, 2, fldBcd, 0, ftBCD},
      {ftGuid, 0, fldString, fldstGuid, ftGuid},     {ftFixedChar, 8, fldString, fldstFixed, ftFixedChar},
      {ftLargeint, 0, fldLargeInt, 0, ftLargeint},   {ftTypedBinary, 0, fldBlob, 0, ftBlob},
      {ftDate, 0, fldDate, 0, ftDate},               {ftTime, 0, fldTime, 0, ftTime},
  };
  for (const Case& c : cases) {
    TVellumFieldDef& def = defs.AddFieldDef();
    def.SetName("F");
    def.SetDataType(c.Type);
    // A size of 0 keeps the type's own default rather than setting it.
    if (c.Size != 0) def.SetSize(c.Size);
    def.SetRequired(true);
    def.SetDescription("A field");
    // The field number passed in is stored unchanged and checked as 3 below.
    const TFieldDescriptor descriptor = BuildFieldDescriptor(def, 3);
    EXPECT_EQ(descriptor.DataType(), c.Code) << c.Type;
    EXPECT_EQ(descriptor.Subtype(), c.Subtype) << c.Type;
    EXPECT_EQ(descriptor.FieldNumber(), 3);
    const TFieldDefValues values = ReadFieldDescriptor(descriptor);
    EXPECT_EQ(values.DataType, c.ReadBack) << c.Type;
    EXPECT_TRUE(values.Required);
    EXPECT_EQ(values.Description, "A field");
    // The size is not carried the same way for every type. ftGuid stores its default 38 as the
    // declared size, ftBCD stores its size 2 as the scale and reads it back as size 2, and every
    // other case reads back the size it was given, such as 15 for ftString or 0 for ftInteger.
    if (c.Type == ftGuid) {
      EXPECT_EQ(descriptor.DeclaredSize(), 38);
    } else if (c.Type == ftBCD) {
      EXPECT_EQ(descriptor.Scale(), 2);
      EXPECT_EQ(values.Size, 2);
    } else {
      EXPECT_EQ(values.Size, c.Size) << c.Type;
    }
  }
  // BLOB subtypes read back by their family.
  TFieldDescriptor blob;
  blob.SetDataType(fldBlob);
  blob.SetSubtype(26);
  EXPECT_EQ(ReadFieldDescriptor(blob).DataType, ftGraphic);
  blob.SetSubtype(40);
  EXPECT_EQ(ReadFieldDescriptor(blob).DataType, ftBlob);
  blob.SetSubtype(33);
  EXPECT_EQ(ReadFieldDescriptor(blob).DataType, ftMemo);
}

TEST(FieldDefinitionTest, TextsThatDoNotFitADescriptorAreRefused) {
  TVellumFieldDefs defs(nullptr);
  TVellumFieldDef& def = defs.AddFieldDef();
  def.SetName(std::string(61, 'n'));
  def.SetDataType(ftInteger);
  // A 61-character name does not fit a descriptor and raises an engine error with a nonzero code.
  // A 101-character default value is refused the same way.
  EXPECT_NE(EngineErrorCode([&] { BuildFieldDescriptor(def, 1); }), 0u);
  def.SetName("Short");
  def.SetDefaultValue(std::string(101, '1'));
  EXPECT_NE(EngineErrorCode([&] { BuildFieldDescriptor(def, 1); }), 0u);
}

TEST(IndexDefinitionTest, OptionsFollowTheirRules) {
  TVellumIndexDefs defs;
  TVellumIndexDef& byName = defs.Add("ByName", "Name;Id", 0, "Name");
  // Naming descending fields as the fourth argument is enough to set ixDescending in the options.
  EXPECT_NE(byName.Options() & ixDescending, 0);
  TVellumIndexDef& pair = defs.Add("Pair", "A;B", 0);
  // ixDescending set with no descending fields makes every field descending, so DescFields becomes
  // "A;B".
  pair.SetOptions(ixDescending);
  EXPECT_EQ(pair.DescFields(), "A;B");
  pair.SetOptions(ixExpression);
  // ixExpression empties Fields, and setting Fields again clears ixExpression.
  EXPECT_EQ(pair.Fields(), "");
  pair.SetFields("A;B");
  EXPECT_EQ(pair.Options() & ixExpression, 0);
  EXPECT_EQ(pair.Fields(), "A;B");
  TVellumIndexDef& primary = defs.Add("", "RecordID", ixPrimary | ixUnique);
  EXPECT_EQ(primary.DisplayName(), "<Primary>");
}

TEST(IndexDefinitionTest, AnIndexIsFoundByItsLeadingFields) {
  TVellumIndexDefs defs;
  defs.Add("Descending", "Name", ixDescending);
  defs.Add("NameX", "NameX", 0);
  defs.Add("NameId", "Name;Id", 0);
  defs.Add("Case", "Caption", ixCaseInsensitive);
  // The "name" lookup matches regardless of case and skips the descending "Name" index. Matching
  // is field by field: "NameX" is not taken for "name", and "Nam" matches nothing.
  TVellumIndexDef* found = defs.GetIndexForFields("name", false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name(), "NameId");
  EXPECT_EQ(defs.GetIndexForFields("Name;Id", false)->Name(), "NameId");
  EXPECT_EQ(defs.GetIndexForFields("Nam", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("NameId", true), nullptr);
  // With true as the second argument, the case-insensitive "Case" index is the one returned for
  // Caption.
  EXPECT_EQ(defs.GetIndexForFields("Caption", true)->Name(), "Case");
}

TEST(IndexDefinitionTest, DescriptorsKeepFieldsAndDescendingPositions) {
  TVellumFieldDefs fields(nullptr);
  fields.Add(1, "Id", ftInteger, 0, true);
  fields.Add(2, "Name", ftString, 20, false);
  const TIndexDescriptor descriptor =
      BuildIndexDescriptor("ByName", "Name;RecordID", ixUnique | ixCaseInsensitive, "Name", icFull, fields);
  EXPECT_EQ(descriptor.Name(), "ByName");
  EXPECT_EQ(descriptor.FieldCount(), 2);
  // Field numbers come from the field defs: Name is 2. RecordID is not among them, so its number
  // is -1.
  EXPECT_EQ(descriptor.FieldNumber(0), 2);
  EXPECT_EQ(descriptor.FieldNumber(1), -1);
  EXPECT_TRUE(descriptor.FieldDescending(0));
  EXPECT_FALSE(descriptor.FieldDescending(1));
  const TIndexDefValues values = ReadIndexDescriptor(descriptor, false, fields);
  EXPECT_EQ(values.Fields, "Name;RecordID");
  EXPECT_EQ(values.DescFields, "Name");
  EXPECT_EQ(values.Options, ixUnique | ixCaseInsensitive);
  EXPECT_EQ(values.Compression, icFull);
  // Passing true when reading back adds ixPrimary to the options, which the descriptor did not
  // hold.
  EXPECT_EQ(ReadIndexDescriptor(descriptor, true, fields).Options & ixPrimary, ixPrimary);
}

}  // namespace
}  // namespace pictova::db::components_test
