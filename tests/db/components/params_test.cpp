// Parameters: the scanner that cuts statements out of a script and finds
// their references, the typed values, and the engine's positional form of
// them (and back again, as custom functions receive their arguments).

#include <cstring>

#include "components_test_support.h"
#include "db/components/stream.h"
#include "db/components/vellum_params.h"
#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/field_types.h"

namespace pictova::db::components_test {
namespace {

// One script given to ParseSQL, with the first statement it should yield, the parameter names in
// list order and the number of references.
struct TScanCase {
  const char* Script;
  const char* Statement;
  std::vector<std::string> Names;
  // Counts every placeholder, unnamed ones included, so it can exceed Names.size(): "a = : and b =
  // :b" gives 2 references but only the name "b".
  int References;
  // What follows the first statement ("" when it was the last).
  const char* Rest;
};

TEST(ParamsTest, TheScannerCutsStatementsAndReplacesEveryReference) {
  // Names keep the case they were written in, and a repeated name gets a second entry ("AlbumId",
  // "albumid"). A quoted name doubles its quote mark to hold one, so :"say ""hi""" yields say
  // "hi". A name stops at a dot, which leaves ".y" of :x.y in the statement text.
  const TScanCase cases[] = {
      {" delete from Albums \r\n where Id = :Id ", " delete from Albums \r\n where Id = ? ", {"Id"}, 1, ""},
      {"update C set A = :AlbumId where A = :albumid", "update C set A = ? where A = ?", {"AlbumId", "albumid"}, 2, ""},
      // A colon before a blank stands for a value without a name.
      {"select * from T where a = : and b = :b", "select * from T where a = ? and b = ?", {"b"}, 2, ""},
      {"select :\"Last Name\", :[Last Name] from T", "select ?, ? from T", {"Last Name", "Last Name"}, 2, ""},
      {"select :\"say \"\"hi\"\"\" from T", "select ? from T", {"say \"hi\""}, 1, ""},
      {"select :a$b!c@d_1, :x.y from T", "select ?, ?.y from T", {"a$b!c@d_1", "x"}, 2, ""},
      // Literals, bracketed names and comments hide colons, question marks and semicolons.
      {"insert into T values ('what? :no; ''x'' ', :yes)", "insert into T values ('what? :no; ''x'' ', ?)", {"yes"}, 1,
       ""},
      {"select [a;:b] from \"c;:d\"", "select [a;:b] from \"c;:d\"", {}, 0, ""},
      {"select 1 -- :x ;\r\n, :y /* :z ; */ from T", "select 1 -- :x ;\r\n, ? /* :z ; */ from T", {"y"}, 1, ""},
      // A semicolon ends the statement; the blanks after it stay with it.
      {"insert into T values (:a);\r\n  insert into T values (:b);\r\n", "insert into T values (?)\r\n  ", {"a"}, 1,
       "insert into T values (:b);\r\n"},
  };
  for (const TScanCase& test : cases) {
    // A fresh list and position for each case, so every scan starts at the top of its own script.
    TVellumParams params;
    TScriptPosition position;
    std::string statement;
    // ParseSQL fills statement with the text up to the first semicolon outside literals, names and
    // comments, with each reference replaced by ?, and answers the number of references it
    // replaced.
    const int references = params.ParseSQL(test.Script, position, statement, true);
    EXPECT_EQ(statement, test.Statement) << test.Script;
    EXPECT_EQ(references, test.References) << test.Script;
    std::vector<std::string> names;
    // The names are read in list order, one entry for each named reference, duplicates included.
    for (int i = 0; i < params.Count(); ++i) names.push_back(params.Item(i).Name());
    EXPECT_EQ(names, test.Names) << test.Script;
    // Next is 1-based, so Next - 1 is the offset of the first character after the statement and
    // its trailing blanks. When the statement is the whole script, the substring is "".
    EXPECT_EQ(std::string(test.Script).substr(static_cast<std::size_t>(position.Next - 1)), test.Rest) << test.Script;
  }
}

TEST(ParamsTest, TheScannerKeepsTheScriptPositionOfEachStatement) {
  const std::string script = "select 1 from A;\r\n\r\n  select :p from B; select 3 from C";
  TVellumParams params;
  TScriptPosition position;
  std::string statement;
  params.ParseSQL(script, position, statement, true);
  EXPECT_EQ(position.StartLine, 1);
  EXPECT_EQ(position.StartColumn, 1);
  // The second statement starts after ";\r\n\r\n  ": the CRLF pairs count as two line breaks and
  // the two blanks put it at column 3. Its text keeps the blank before the semicolon.
  params.ParseSQL(script, position, statement, true);
  EXPECT_EQ(statement, "select ? from B ");
  EXPECT_EQ(position.StartLine, 3);
  EXPECT_EQ(position.StartColumn, 3);
  params.ParseSQL(script, position, statement, true);
  EXPECT_EQ(statement, "select 3 from C");
  EXPECT_EQ(position.StartLine, 3);
  EXPECT_EQ(position.StartColumn, 21);
  // After the last statement Next is one past the end of the script.
  EXPECT_EQ(position.Next, static_cast<std::int32_t>(script.size()) + 1);
  // A reference without a name is found with its place.
  std::int32_t line = 0;
  std::int32_t column = 0;
  TScriptPosition again;
  params.ParseSQL("select *\nfrom T where a = :  ", again, statement, true, &line, &column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 18);
}

// The descriptor and value slot of parameter `index`.
struct TSlot {
  // Copied from the descriptor at index, so a TSlot stays valid after values is gone.
  TParamDescriptor Descriptor;
  // True only when the flag byte in front of the value is exactly 1.
  bool Present = false;
  // The Size bytes that follow the flag byte.
  std::vector<std::uint8_t> Bytes;
};

TSlot SlotOf(const TParamValues& values, int index) {
  TSlot slot;
  slot.Descriptor = values.Descriptors.at(static_cast<std::size_t>(index));
  const std::uint8_t* at = values.Buffer.data() + slot.Descriptor.Offset;
  slot.Present = at[0] == 1;
  slot.Bytes.assign(at + 1, at + 1 + slot.Descriptor.Size);
  return slot;
}

// Reads up to the first zero byte, so a string slot carries its terminator: 512 characters need a
// Size of 513.
std::string TextOf(const TSlot& slot) { return std::string(reinterpret_cast<const char*>(slot.Bytes.data())); }

// A BLOB slot holds a TExpBlobReference rather than the bytes themselves. It is copied out with
// memcpy because slot offsets follow each other byte by byte and need not suit the struct's
// alignment.
std::string BlobOf(const TSlot& slot) {
  TExpBlobReference reference{};
  std::memcpy(&reference, slot.Bytes.data(), sizeof reference);
  return std::string(reference.Data, reference.Length);
}

TEST(ParamsTest, TextParametersBecomeNullStringsOrMemosByTheirContent) {
  TVellumParams params;
  // An empty value and a value of blanks both become NULL. Trailing blanks are cut, so "name  "
  // arrives as "name".
  params.Add("Empty").SetAsString("");
  params.Add("Blanks").SetAsString("   ");
  params.Add("Padded").SetAsString("name  ");
  // A fixed-char parameter keeps its blanks and is present with the fldstFixed subtype, but an
  // empty fixed value is still NULL.
  params.Add("Fixed").SetDataType(ftFixedChar);
  params.Items(3).SetValue(TVariant::String("   "));
  params.Add("FixedEmpty").SetDataType(ftFixedChar);
  params.Items(4).SetValue(TVariant::String(""));
  // 512 characters stay a fldString of Size 513; at 513 the text becomes a memo BLOB.
  params.Add("Long512").SetAsString(std::string(512, 'x'));
  params.Add("Long513").SetAsString(std::string(513, 'y'));
  const TParamValues values = params.BuildDescriptors();
  ASSERT_EQ(values.Count(), 7);
  EXPECT_FALSE(SlotOf(values, 0).Present);
  EXPECT_FALSE(SlotOf(values, 1).Present);
  EXPECT_TRUE(SlotOf(values, 2).Present);
  EXPECT_EQ(TextOf(SlotOf(values, 2)), "name");
  const TSlot fixed = SlotOf(values, 3);
  EXPECT_TRUE(fixed.Present);
  EXPECT_EQ(fixed.Descriptor.SubType, fldstFixed);
  EXPECT_EQ(TextOf(fixed), "   ");
  EXPECT_FALSE(SlotOf(values, 4).Present);
  const TSlot string512 = SlotOf(values, 5);
  EXPECT_EQ(string512.Descriptor.DataType, fldString);
  EXPECT_EQ(string512.Descriptor.Size, 513);
  EXPECT_EQ(TextOf(string512), std::string(512, 'x'));
  const TSlot memo = SlotOf(values, 6);
  EXPECT_EQ(memo.Descriptor.DataType, fldBlob);
  EXPECT_EQ(memo.Descriptor.SubType, fldstMemo);
  EXPECT_EQ(BlobOf(memo), std::string(513, 'y'));
  // Each slot follows the one before it directly.
  for (int i = 1; i < values.Count(); ++i) {
    const TParamDescriptor& before = values.Descriptors[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(values.Descriptors[static_cast<std::size_t>(i)].Offset, before.Offset + before.Size + 1);
  }
}

TEST(ParamsTest, TypedValuesTakeTheEngineFormsAndComeBackFromThem) {
  TVellumParams params;
  params.Add("Id").SetAsInteger(-42);
  params.Add("Small").SetAsSmallInt(-7);
  params.Add("Word").SetAsWord(65535);
  params.Add("Flag").SetAsBoolean(true);
  params.Add("Size").SetAsFloat(1234.5);
  params.Add("Money").SetAsCurrency(12.3456);
  params.Add("Exact").SetAsBCD(123456789);
  // The time of day is dropped: 45000.75 is stored as DateDelta + 45000 and reads back as 45000.0.
  params.Add("Day").SetAsDate(45000.75);
  // Half a day is stored as milliseconds: 0.5 × 86,400,000 = 43,200,000.
  params.Add("Clock").SetAsTime(0.5);
  params.Add("When").SetAsDateTime(45000.25);
  params.Add("Big").SetAsLargeInt(-9000000000LL);
  params.Add("Memo").SetAsMemo("a note");
  params.Add("Text").SetAsString("hello");
  TMemoryStream empty;
  // A stream with no bytes still gives a present BLOB, with length 0.
  params.Add("Picture").LoadFromStream(empty, ftGraphic);
  params.Add("Missing").SetAsInteger(5);
  // Clear makes the value NULL but keeps the integer type, so its descriptor is still fldInteger
  // of 4 bytes.
  params.Items(14).Clear();
  const TParamValues values = params.BuildDescriptors();
  ASSERT_EQ(values.Count(), 15);

  struct Expected {
    std::uint8_t Type, SubType;
    std::uint16_t Size;
  };
  // The string slot is 6 bytes, "hello" plus its terminator. A Boolean takes 2 bytes. Currency is
  // a float with the money subtype. A BCD takes 34 bytes, and memo and graphic slots each hold one
  // BLOB reference.
  const Expected expected[] = {{fldInteger, 0, 4}, {fldSmallInt, 0, 2}, {fldWord, 0, 2},    {fldBoolean, 0, 2},
                               {fldFloat, 0, 8},   {fldFloat, fldstMoney, 8}, {fldBcd, 0, 34}, {fldDate, 0, 4},
                               {fldTime, 0, 4},    {fldTimestamp, 0, 8}, {fldLargeInt, 0, 8},
                               {fldBlob, fldstMemo, sizeof(TExpBlobReference)}, {fldString, 0, 6},
                               {fldBlob, fldstGraphic, sizeof(TExpBlobReference)}, {fldInteger, 0, 4}};
  for (int i = 0; i < 15; ++i) {
    const TParamDescriptor& d = values.Descriptors[static_cast<std::size_t>(i)];
    EXPECT_EQ(d.DataType, expected[i].Type) << i;
    EXPECT_EQ(d.SubType, expected[i].SubType) << i;
    EXPECT_EQ(d.Size, expected[i].Size) << i;
  }
  // The BCD descriptor carries a scale of 4.
  EXPECT_EQ(values.Descriptors[6].Scale, 4);
  // A 0-byte stream is a present BLOB of length 0; a cleared value is NULL.
  EXPECT_TRUE(SlotOf(values, 13).Present);
  EXPECT_EQ(BlobOf(SlotOf(values, 13)), "");
  EXPECT_FALSE(SlotOf(values, 14).Present);
  std::int32_t day = 0;
  std::memcpy(&day, SlotOf(values, 7).Bytes.data(), 4);
  EXPECT_EQ(day, DateDelta + 45000);
  std::int32_t msecs = 0;
  std::memcpy(&msecs, SlotOf(values, 8).Bytes.data(), 4);
  EXPECT_EQ(msecs, 43200000);

  // Back from the engine's form, as a custom function's arguments arrive.
  std::vector<TExpCustomFunctionParam> described;
  // Rebuilds the argument list a custom function receives, one entry per descriptor, in the same
  // order as the parameters.
  for (int i = 0; i < values.Count(); ++i) {
    const TParamDescriptor& d = values.Descriptors[static_cast<std::size_t>(i)];
    TExpCustomFunctionParam param;
    param.Name = params.Item(i).Name();
    param.DataType = d.DataType;
    param.SubType = d.SubType;
    param.DataSize = d.Size;
    param.Scale = d.Scale;
    param.Offset = d.Offset;
    described.push_back(param);
  }
  TVellumParams back;
  // SetFromEngine reads each value from the buffer at its entry's Offset, using the entry's type,
  // subtype and size.
  back.SetFromEngine(described, values.Buffer.data());
  ASSERT_EQ(back.Count(), 15);
  EXPECT_EQ(back.Items(0).GetAsInteger(), -42);
  EXPECT_EQ(back.Items(1).GetAsInteger(), -7);
  EXPECT_EQ(back.Items(2).GetAsInteger(), 65535);
  EXPECT_TRUE(back.Items(3).GetAsBoolean());
  // A Boolean reads back as the text "True".
  EXPECT_EQ(back.Items(3).GetAsString(), "True");
  EXPECT_DOUBLE_EQ(back.Items(4).GetAsFloat(), 1234.5);
  // The money subtype comes back as ftCurrency, and 12.3456 reads back through GetAsCurrency as
  // 123456, four decimal places scaled to an integer.
  EXPECT_EQ(back.Items(5).DataType(), ftCurrency);
  EXPECT_EQ(back.Items(5).GetAsCurrency(), 123456);
  EXPECT_EQ(back.Items(6).GetAsCurrency(), 123456789);
  EXPECT_DOUBLE_EQ(back.Items(7).GetAsDateTime(), 45000.0);
  EXPECT_DOUBLE_EQ(back.Items(8).GetAsDateTime(), 0.5);
  EXPECT_DOUBLE_EQ(back.Items(9).GetAsDateTime(), 45000.25);
  EXPECT_EQ(back.Items(10).GetAsLargeInt(), -9000000000LL);
  EXPECT_EQ(back.Items(11).DataType(), ftMemo);
  EXPECT_EQ(back.Items(11).GetAsString(), "a note");
  EXPECT_EQ(back.Items(12).GetAsString(), "hello");
  // The graphic subtype comes back as ftGraphic, and the 0-byte BLOB is still not NULL.
  EXPECT_EQ(back.Items(13).DataType(), ftGraphic);
  EXPECT_FALSE(back.Items(13).IsNull());
  EXPECT_TRUE(back.Items(14).IsNull());
}

TEST(ParamsTest, NamesShareOneValueAndTypesBehaveAsTheirSettersSay) {
  TVellumParams params;
  TVellumParam& first = params.Add("AlbumId");
  params.Add("Name");
  // Names are matched without regard to case: the second Add answers the parameter already made
  // for "AlbumId", so list entries 0 and 2 share one object and one value.
  TVellumParam& second = params.Add("albumid");
  EXPECT_EQ(&params.ParamByName("ALBUMID"), &first);
  first.SetAsInteger(12);
  EXPECT_EQ(second.GetAsInteger(), 12);
  EXPECT_EQ(&params.Items(2), &first);
  second.SetAsInteger(13);
  EXPECT_EQ(first.GetAsInteger(), 13);
  // Bound is true once a value has been set.
  EXPECT_TRUE(first.Bound());

  // A typed setter keeps the value's type; setting the type clears it.
  TVellumParam& name = params.ParamByName("Name");
  name.SetAsString("x");
  // A typed setter replaces both the value and its type: after SetAsString, SetAsInteger leaves an
  // integer.
  name.SetAsInteger(3);
  EXPECT_EQ(name.GetAsInteger(), 3);
  // Setting the data type throws the value away.
  name.SetDataType(ftString);
  EXPECT_TRUE(name.IsNull());
  EXPECT_EQ(name.DataType(), ftString);
  // SetValue converts to the parameter's type instead of changing it, so the integer 7 is stored
  // as the string "7".
  name.SetValue(TVariant::Integer(7));
  EXPECT_EQ(name.DataType(), ftString);
  EXPECT_EQ(name.GetAsString(), "7");

  // DatabaseErrorText runs the lambda and answers the message of the database error it raises.
  EXPECT_EQ(DatabaseErrorText([&] { params.ParamByName("Nothing"); }), "Parameter 'Nothing' not found");
  TVellumParams unset;
  unset.Add("Id").SetAsInteger(1);
  unset.Add("Caption");
  // BuildDescriptors checks every parameter in list order and names the first one that cannot be
  // sent. Here it has no type, then ftADT is a type it refuses, then 40000 is outside the SmallInt
  // range of -32768 to 32767.
  EXPECT_EQ(DatabaseErrorText([&] { unset.BuildDescriptors(); }), "No parameter type for parameter 'Caption'");
  unset.Items(1).SetDataType(ftADT);
  EXPECT_EQ(DatabaseErrorText([&] { unset.BuildDescriptors(); }), "Field 'Caption' is of an unsupported type");
  unset.Items(1).SetAsSmallInt(40000);
  EXPECT_EQ(DatabaseErrorText([&] { unset.BuildDescriptors(); }), "Invalid value for parameter 'Caption'");

  // Values move between lists by name; the structure stays.
  TVellumParams other;
  other.Add("Name").SetAsString("kept");
  other.Add("Unknown").SetAsInteger(1);
  // Values are copied by matching name only. Name takes "kept", Unknown has no match and is not
  // added, and the list keeps its 3 entries.
  params.AssignValues(other);
  EXPECT_EQ(params.ParamByName("Name").GetAsString(), "kept");
  EXPECT_EQ(params.Count(), 3);
}

}  // namespace
}  // namespace pictova::db::components_test
