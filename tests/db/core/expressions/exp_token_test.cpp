// Tokens, tree operations and the flat form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "db/core/expressions/exp_flat_form.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/field_types.h"
#include "tests/db/core/expressions/exp_test_support.h"

namespace pictova::db::test {
namespace {

// A fresh token holds a zeroed 1016-byte buffer. Growing to 5000 gives exactly 5000, with new
// bytes zero. A request for 10 drops back to the 1016 minimum, but 5000 after 10000 keeps 10000.
// AllocData(0) frees the buffer entirely, and the next SetDataSize(0) restores the minimum.
TEST(ExpTokenTest, ValueBufferKeepsItsMinimumAndGrowsWithoutShrinking) {
  TExpToken token;
  EXPECT_EQ(token.DataCapacity, 1016);
  for (int i = 0; i < 1016; ++i) ASSERT_EQ(token.Data[i], 0);
  token.SetDataSize(5000);
  EXPECT_EQ(token.DataCapacity, 5000);
  EXPECT_EQ(token.Data[4999], 0);
  token.SetDataSize(10);
  EXPECT_EQ(token.DataCapacity, 1016);
  token.SetDataSize(10000);
  token.SetDataSize(5000);
  EXPECT_EQ(token.DataCapacity, 10000);
  token.AllocData(0);
  EXPECT_EQ(token.Data, nullptr);
  EXPECT_EQ(token.DataCapacity, 0);
  token.SetDataSize(0);
  EXPECT_EQ(token.DataCapacity, 1016) << "a value buffer is never left missing";
}

// Buffers are reused within a thread; a token must never see bytes an
// earlier one left, wherever they were written, the hidden terminator byte
// included, nor those of a buffer that grew and came back to the minimum.
TEST(ExpTokenTest, AReusedValueBufferStartsClear) {
  // This is one past the 1016-byte minimum, so the zero check also covers the hidden terminator
  // byte.
  constexpr int kBytes = 1017;
  const auto expectClear = [&](const std::uint8_t* reused, const char* what) {
    // Created right after the previous token is freed, the new token is expected to land on the
    // same buffer. Otherwise the zero check proves nothing, which the first expectation reports.
    auto next = std::make_unique<TExpToken>();
    EXPECT_EQ(next->Data, reused) << what << ": the buffer was not reused";
    for (int i = 0; i < kBytes; ++i) ASSERT_EQ(next->Data[i], 0) << what << ", byte " << i;
  };
  // The offsets run from the first byte up to 1016, the byte just past the minimum size.
  for (const int offset : {0, 1, 7, 63, 64, 512, 959, 960, 1000, 1015, 1016}) {
    auto token = std::make_unique<TExpToken>();
    token->Data[offset] = 0xA5;
    std::uint8_t* data = token->Data;
    // Freeing the token before expectClear builds the next one is what returns the buffer for
    // reuse.
    token.reset();
    expectClear(data, ("byte " + std::to_string(offset)).c_str());
  }
  {
    auto token = std::make_unique<TExpToken>();
    std::memset(token->Data, 0x5A, 1016);
    std::uint8_t* data = token->Data;
    token.reset();
    expectClear(data, "every byte");
  }
  {
    auto token = std::make_unique<TExpToken>();
    token->SetDataSize(5000);
    std::memset(token->Data, 0x77, 5000);
    token->SetDataSize(10);
    // ASSERT stops here if the shrink did not happen, since the reuse check below assumes a
    // minimum-size buffer.
    ASSERT_EQ(token->DataCapacity, 1016);
    std::uint8_t* data = token->Data;
    token.reset();
    expectClear(data, "a buffer shrunk to the minimum");
  }
}

// A 512-character string stays fldString at 513 bytes: 512 characters plus the terminator. At 513
// characters the effective type becomes a memo BLOB whose value is a reference, not the bytes.
TEST(ExpTokenTest, LongStringsAndBlobsLeaveTheTreeByReference) {
  TExpToken token;
  token.DataType = fldString;
  const std::string text512(512, 'x');
  token.SetText(text512.data(), text512.size());
  EXPECT_EQ(token.DataSize, 513);
  EXPECT_EQ(token.EffectiveDataType(), fldString);
  EXPECT_EQ(token.EffectiveDataSize(), 513);

  const std::string text513(513, 'y');
  token.SetText(text513.data(), text513.size());
  EXPECT_EQ(token.EffectiveDataType(), fldBlob);
  EXPECT_EQ(token.EffectiveSubType(), fldstMemo);
  // A 32-bit length directly followed by a pointer of the machine's width.
  EXPECT_EQ(token.EffectiveDataSize(), static_cast<std::int32_t>(4 + sizeof(void*)));
  // On a 64-bit build this is 12 bytes: a 4-byte length, then an 8-byte pointer.
  std::uint8_t bytes[4 + sizeof(void*)] = {};
  token.GetValueData(bytes);
  std::uint32_t length = 0;
  const char* pointer = nullptr;
  std::memcpy(&length, bytes, 4);
  std::memcpy(&pointer, bytes + 4, sizeof pointer);
  EXPECT_EQ(length, 513u);
  // The reference points into the token's own buffer, not at a copy.
  EXPECT_EQ(pointer, reinterpret_cast<const char*>(token.Data));
  TExpBlobReference reference{};
  // Reading the same value through TExpBlobReference gives the same length as decoding the raw
  // bytes.
  token.GetValueData(reinterpret_cast<std::uint8_t*>(&reference));
  EXPECT_EQ(reference.Length, 513u);

  // A binary BLOB keeps every byte; a memo does not count its zero.
  TExpToken blob;
  blob.DataType = fldBlob;
  blob.SubType = fldstGraphic;
  // Three bytes as a graphic BLOB report length 3. Switched to memo, the same three bytes report
  // 2, because the trailing zero is not counted.
  blob.SetDataSize(3);
  blob.GetValueData(reinterpret_cast<std::uint8_t*>(&reference));
  EXPECT_EQ(reference.Length, 3u);
  EXPECT_EQ(blob.EffectiveSubType(), fldstMemo);
  blob.SubType = fldstMemo;
  blob.GetValueData(reinterpret_cast<std::uint8_t*>(&reference));
  EXPECT_EQ(reference.Length, 2u);
}

TEST(ExpTokenTest, ArgumentsGrowWithEmptyEntries) {
  TExpToken token;
  EXPECT_EQ(token.GetArgument(0), nullptr);
  TExpToken* argument = new TExpToken;
  // Setting slot 3 grows the vector to four entries, with 0 to 2 left null.
  token.SetArgument(3, argument);
  ASSERT_EQ(token.Arguments.size(), 4u);
  EXPECT_EQ(token.GetArgument(0), nullptr);
  EXPECT_EQ(token.GetArgument(2), nullptr);
  EXPECT_EQ(token.GetArgument(3), argument);
  // Reading past the end returns nullptr instead of faulting.
  EXPECT_EQ(token.GetArgument(4), nullptr);
  delete argument;
}

TEST(ExpTokenTest, AssignSharesLinksAndCopiesNoPosition) {
  TTokenTree tree = ParseText("Qty + 1");
  tree->Line = 7;
  TExpToken copy;
  // Assign copies the Left and Right pointers and the Name, but resets Line to 0.
  copy.Assign(*tree);
  EXPECT_EQ(copy.Left, tree->Left);
  EXPECT_EQ(copy.Right, tree->Right);
  EXPECT_EQ(copy.Name, "+");
  EXPECT_EQ(copy.Line, 0);
  // Both links are cleared before the copy is destroyed, so the children shared with tree are
  // reached only through tree.
  copy.Left = copy.Right = nullptr;
}

TEST(ExpTreeTest, SameTreesComparesValuesButNotColumnCase) {
  TTokenTree a = ParseText("Name = 'x' AND Qty > 5");
  TTokenTree b = CopyTokenTree(a.get());
  EXPECT_TRUE(SameTokenTrees(a.get(), b.get()));
  // Upper-casing a column name keeps the trees equal. Changing the constant 5 in "Qty > 5" to 6
  // makes them differ.
  b->Left->Left->ColumnName = "NAME";
  EXPECT_TRUE(SameTokenTrees(a.get(), b.get()));
  b->Right->Right->Set<std::int32_t>(6);
  EXPECT_FALSE(SameTokenTrees(a.get(), b.get()));
  EXPECT_TRUE(SameTokenTrees(nullptr, nullptr));
  EXPECT_FALSE(SameTokenTrees(a.get(), nullptr));
  // The copy's parent links stay inside the copy.
  EXPECT_EQ(b->Left->Parent, b.get());
}

TEST(ExpTreeTest, InspectionsFindWhatTheirNamesSay) {
  struct Case {
    const char* text;
    bool column, nonAggregateColumn, constant, notOperator, textSearch, aggregate;
  };
  // "SUM(Qty) > 3" references a column but no non-aggregate column. CURRENT_DATE counts as neither
  // a column nor a constant.
  const Case cases[] = {
      {"1 + 2", false, false, true, false, false, false},
      {"CURRENT_DATE", false, false, false, false, false, false},
      {"SUM(Qty) > 3", true, false, true, false, false, true},
      {"NOT Qty = 1", true, true, true, true, false, false},
      {"TEXTSEARCH('a' IN Name)", true, true, true, false, true, false},
      {"UPPER(Name) LIKE 'A%'", true, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    TTokenTree tree = ParseText(c.text);
    EXPECT_EQ(ReferencesColumn(tree.get()), c.column) << c.text;
    EXPECT_EQ(ReferencesNonAggregateColumn(tree.get()), c.nonAggregateColumn) << c.text;
    EXPECT_EQ(ContainsConstant(tree.get()), c.constant) << c.text;
    EXPECT_EQ(ContainsNotOperator(tree.get()), c.notOperator) << c.text;
    EXPECT_EQ(ContainsTextSearch(tree.get()), c.textSearch) << c.text;
    EXPECT_EQ(ContainsAggregate(tree.get()), c.aggregate) << c.text;
  }
  TTokenTree tree = ParseText("1 + Qty * Price");
  // In "1 + Qty * Price", Qty is returned because it is the leftmost column in the text.
  EXPECT_EQ(FindFirstColumnToken(tree.get())->ColumnName, "Qty");
}

TEST(ExpTreeTest, LastTokenInTextIsTheLatestOperand) {
  TTokenTree tree = ParseText("a +\n  b * c");
  const TExpToken* last = LastTokenInText(tree.get());
  EXPECT_EQ(last->ColumnName, "c");
  EXPECT_EQ(last->Line, 2);
  EXPECT_EQ(last->Column, 7);
  TTokenTree unary = ParseText("-x");
  // For a unary operator, the operand after it is the last token.
  EXPECT_EQ(LastTokenInText(unary.get())->ColumnName, "x");
}

TEST(ExpTreeTest, RewritesMirrorExchangeAndJoin) {
  TTokenTree tree = ParseText("5 < Price");
  // "5 < Price" becomes "Price > 5": the operands swap and the operator flips.
  MirrorComparison(*tree);
  EXPECT_EQ(tree->Code, ecGreater);
  EXPECT_EQ(tree->Left->ColumnName, "Price");
  // Equality and inequality stay as they are under mirroring; >= and <= trade places.
  const std::pair<std::uint8_t, std::uint8_t> mirrors[] = {
      {ecEqual, ecEqual}, {ecNotEqual, ecNotEqual}, {ecGreaterEqual, ecLessEqual}, {ecLessEqual, ecGreaterEqual}};
  for (const auto& [from, to] : mirrors) {
    TExpToken token;
    token.Code = from;
    ReverseCompareOperator(token);
    EXPECT_EQ(token.Code, to);
  }

  TTokenTree both = ParseText("(a + b) * (c - d)");
  TExpToken* plus = both->Left;
  TExpToken* minus = both->Right;
  plus->Parent = minus->Parent = both.get();
  // The two subtrees swap their slots in the shared parent, so the product becomes (c - d) * (a +
  // b).
  ExchangeTokens(*plus, *minus);
  EXPECT_EQ(both->Left, minus);
  EXPECT_EQ(both->Right, plus);

  TTokenTree condition;
  // Into an empty condition, the first tree is taken as it is. The second call wraps both trees in
  // a Boolean AND node, with the new condition on the right.
  AppendAndCondition(condition, ParseText("a = 1"));
  EXPECT_EQ(condition->Code, ecEqual);
  AppendAndCondition(condition, ParseText("b = 2"));
  EXPECT_EQ(condition->Code, ecAnd);
  EXPECT_EQ(condition->Name, "AND");
  EXPECT_EQ(condition->DataType, fldBoolean);
  EXPECT_EQ(condition->Right->Left->ColumnName, "b");

  TExpToken* plain = nullptr;
  // The raw-pointer overload takes ownership of released trees. FreeTokenTree frees them and sets
  // the pointer to null.
  AppendAndCondition(plain, ParseText("a = 1").release());
  AppendAndCondition(plain, ParseText("b = 2").release());
  EXPECT_EQ(ExpressionToText(plain), "a = 1 AND b = 2");
  FreeTokenTree(plain);
  EXPECT_EQ(plain, nullptr);
}

TEST(ExpTreeTest, AggregateNamesMapToCodes) {
  // Matching ignores case. "SUMS" gives 0, so a name that merely starts with an aggregate's name
  // does not match.
  EXPECT_EQ(AggregateNameToCode("sum"), ecSum);
  EXPECT_EQ(AggregateNameToCode("RunSum"), ecRunSum);
  EXPECT_EQ(AggregateNameToCode("AVG"), ecAvg);
  EXPECT_EQ(AggregateNameToCode("stddev"), ecStdDev);
  EXPECT_EQ(AggregateNameToCode("MIN"), ecMin);
  EXPECT_EQ(AggregateNameToCode("max"), ecMax);
  EXPECT_EQ(AggregateNameToCode("Count"), ecCount);
  EXPECT_EQ(AggregateNameToCode("SUMS"), 0);
}

TEST(ExpTreeTest, FreeingATallTreeNeedsNoDeepStack) {
  TExpToken* root = new TExpToken;
  TExpToken* node = root;
  // This builds a left chain 200000 tokens deep. The free must finish without exhausting the stack
  // and must null the root.
  for (int i = 0; i < 200000; ++i) {
    node->Left = new TExpToken;
    node = node->Left;
  }
  FreeTokenTree(root);
  EXPECT_EQ(root, nullptr);
}

TEST(ExpFlatFormTest, TreesReadBackEqual) {
  // The texts cover doubled quotes, BETWEEN, IN lists, NOT LIKE with ESCAPE, CASE and SUBSTRING
  // ... FROM ... FOR.
  for (const char* text :
       {"Name = 'O''Brien' AND Qty BETWEEN 1 AND 10", "x IN (1, 2, 3) OR NOT y LIKE 'a%' ESCAPE '\\'",
        "CASE WHEN a = 1 THEN 'x' END", "SUBSTRING(Name FROM 2 FOR 3)"}) {
    TTokenTree tree = ParseText(text);
    std::vector<std::uint8_t> buffer;
    const std::int32_t size = SaveTokenTreeToBuffer(*tree, buffer);
    // The returned size must equal the number of bytes appended to the buffer.
    EXPECT_EQ(size, static_cast<std::int32_t>(buffer.size()));
    TTokenTree back = LoadTokenTreeFromBuffer(buffer.data(), buffer.size());
    EXPECT_TRUE(SameTokenTrees(tree.get(), back.get())) << text;
    EXPECT_EQ(back->Name, tree->Name);
  }
}

TEST(ExpFlatFormTest, ATypedTreeIsWrittenBeforeItsValuesExist) {
  TTestTable table(StandardColumns());
  TTokenTree tree = ParseText("REPEAT(Name, 100) = 'x'");
  VerifyTree(*tree, &table);
  // The verifier sets the declared size of REPEAT(Name, 100) beyond the buffer actually held. The
  // round trip must keep that declared size, not the capacity.
  ASSERT_GT(tree->Left->DataSize, tree->Left->DataCapacity);
  std::vector<std::uint8_t> buffer;
  SaveTokenTreeToBuffer(*tree, buffer);
  TTokenTree back = LoadTokenTreeFromBuffer(buffer.data(), buffer.size());
  EXPECT_EQ(back->Left->DataSize, tree->Left->DataSize);
  EXPECT_TRUE(SameTokenTrees(tree.get(), back.get()));
}

TEST(ExpFlatFormTest, CorruptBuffersAreRefusedWithoutReadingPastThem) {
  TTokenTree tree = ParseText("a + 1 = b");
  std::vector<std::uint8_t> buffer;
  SaveTokenTreeToBuffer(*tree, buffer);
  // Every 7th prefix length, starting with the empty buffer, must be refused with
  // std::invalid_argument.
  for (std::size_t cut = 0; cut < buffer.size(); cut += 7) {
    EXPECT_THROW(LoadTokenTreeFromBuffer(buffer.data(), cut), std::invalid_argument) << cut;
  }
  std::vector<std::uint8_t> bad = buffer;
  bad[0] = 0xFF;  // a name longer than the buffer
  EXPECT_THROW(LoadTokenTreeFromBuffer(bad.data(), bad.size()), std::invalid_argument);
}

TEST(ExpFlatFormTest, DowngradeAndUpgradeRestoreEveryKind) {
  TTokenTree tree = ParseText("-a + UPPER(b) LIKE 'x%' AND c = 1");
  // Right->Right is the constant 1 in "c = 1", forced to tkReserved so that the reserved kind's
  // mapping is checked too.
  tree->Right->Right->Kind = tkReserved;
  TTokenTree copy = CopyTokenTree(tree.get());
  DowngradeTokenKinds(copy.get());
  EXPECT_EQ(copy->Right->Right->Kind, tkConstant) << "7 becomes 6";
  EXPECT_EQ(copy->Left->Kind, 12) << "4 becomes 12";
  // Upgrading must undo the downgrade exactly. SameTokenTrees and the explicit kind check both
  // confirm this.
  UpgradeTokenKinds(copy.get());
  EXPECT_TRUE(SameTokenTrees(tree.get(), copy.get()));
  EXPECT_EQ(copy->Right->Right->Kind, tkReserved);
}

}  // namespace
}  // namespace pictova::db::test
