// The expression language working through the process's engine: its errors
// become the engine's errors, and custom functions and the table data
// extension are the engine's.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/field_types.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_error.h"

namespace pictova::db {
namespace {

TTokenTree ParseText(const std::string& text, std::uint8_t flags = pfPredicates) {
  TExpressionParser parser(nullptr);
  parser.ContextName = StatementContextName;
  parser.SetText(text, 1, 1);
  parser.NextToken();
  return parser.ParseExpression(flags);
}

// A filter parser as the cursor sets one up.
TTokenTree ParseFilter(const std::string& text) {
  TExpressionParser parser(nullptr);
  // The code a failed filter raises with; the database and table names go into the error's
  // context.
  parser.ErrorCode = 10051;
  parser.DatabaseName = "/srv/albums";
  parser.TableName = "Photos";
  parser.ContextName = FilterContextName;
  return parser.ParseFilterExpression(text);
}

// Returns the EVellumEngineError that call throws. If nothing is thrown it records a test failure
// and returns an empty error so the caller's checks still run. Other exception types pass through.
EVellumEngineError CatchVellumError(const std::function<void()>& call) {
  try {
    call();
  } catch (const EVellumEngineError& error) {
    return error;
  }
  ADD_FAILURE() << "no EVellumEngineError raised";
  return EVellumEngineError(TEngineErrorContext{}, std::string());
}

// What the custom-function handler saw of its last call.
struct TCallLog {
  std::string Name;
  std::uint8_t ResultType = 0;
  std::uint16_t ParamCount = 0;
  std::vector<std::string> ParamNames;
  std::vector<std::int32_t> Arguments;  // -1 for NULL
  // Counts every handler call, including those whose result becomes NULL.
  int Calls = 0;
};

class EngineCoreServices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetDataEngine(), &engine_);  // the first engine of the process is its engine
    // The list is installed before Activate. The last test shows that a list cleared between
    // Deactivate and Activate takes the functions away.
    engine_.SetFunctionListEvent(nullptr, [](void*, std::vector<TCustomFunctionDef>& functions) {
      TCustomFunctionDef scaled;
      scaled.SetName("ThumbScale");
      scaled.ResultType = fldInteger;
      scaled.ParamCount = 2;
      scaled.ParamTypes[0] = fldInteger;
      scaled.ParamTypes[2] = fldInteger;
      functions.push_back(scaled);
      // A count beyond the record's 64 parameter slots.
      TCustomFunctionDef wide;
      wide.SetName("Wide");
      wide.ResultType = fldString;
      wide.ParamCount = 200;
      functions.push_back(wide);
    });
    engine_.SetCustomFunctionEvent(&log_, [](void* owner, const TCustomFunctionCall& call,
                                             std::vector<std::uint8_t>& result) {
      auto& log = *static_cast<TCallLog*>(owner);
      ++log.Calls;
      log.Name = call.FunctionName;
      log.ResultType = call.ResultType;
      log.ParamCount = call.ParamCount;
      log.ParamNames.clear();
      log.Arguments.clear();
      // Each parameter sits at its Offset in ValueBuffer. A leading byte of 1 means a value is
      // present and the 32-bit integer follows; anything else is logged as -1.
      const auto* params = static_cast<const TExpCustomFunctionParam*>(call.ParamDescriptions);
      std::int32_t product = 1;
      for (std::uint16_t i = 0; i < call.ParamCount; ++i) {
        log.ParamNames.push_back(params[i].Name);
        const std::uint8_t* slot = call.ValueBuffer + params[i].Offset;
        std::int32_t value = -1;
        if (slot[0] == 1) std::memcpy(&value, slot + 1, sizeof value);
        log.Arguments.push_back(value);
        product *= value;
      }
      // For ThumbScale(6, 7) the product is 42. A 0 argument makes it 0, and the handler leaves
      // result empty, which the engine turns into NULL.
      if (product == 0) return;  // no value: NULL
      result.resize(sizeof product);
      std::memcpy(result.data(), &product, sizeof product);
    });
    engine_.Activate("vellum.lck");
  }

  // Declared before engine_, so it is destroyed after the engine and stays valid as the handler's
  // owner for the engine's whole life.
  TCallLog log_;
  TDataEngine engine_;
};

TEST_F(EngineCoreServices, FilterParseErrorsAreEngineErrors) {
  struct Case {
    const char* text;
    const char* message;
    std::int32_t line;
    std::int32_t column;
  };
  const Case cases[] = {
      {"Rating > 3 AND\r\n  Caption = = 'x'", "Expected expression but instead found = in filter expression", 2, 13},
      {"(Rating > 3", "Missing ) in filter expression", 1, 12},
  };
  for (const Case& c : cases) {
    const EVellumEngineError error = CatchVellumError([&] { ParseFilter(c.text); });
    EXPECT_EQ(error.ErrorCode(), 10051u) << c.text;
    EXPECT_EQ(std::string(error.what()), "Vellum Engine Error # 10051 Filter error for the table 'Photos' - " +
                                             std::string(c.message) + " at line " + std::to_string(c.line) +
                                             ", column " + std::to_string(c.column))
        << c.text;
    // LastErrorContext keeps the parts that what() joins into one string: code, table, parser
    // text, line and column.
    const TEngineErrorContext last = engine_.LastErrorContext();
    EXPECT_EQ(last.ErrorCode, 10051);
    EXPECT_EQ(last.TableName, "Photos");
    EXPECT_EQ(last.DatabaseName, "/srv/albums");
    EXPECT_EQ(last.MessageText, c.message);
    EXPECT_EQ(last.Line, c.line);
    EXPECT_EQ(last.Column, c.column);
    EXPECT_EQ(error.Context().MessageText, c.message);
    EXPECT_EQ(error.Context().Column, c.column);
  }
}

TEST_F(EngineCoreServices, EvaluationErrorsAreEngineErrors) {
  // REPEAT gives 80,000,000 bytes, above the 67,108,864-byte limit in the message, so evaluation
  // fails with SQL execution error 11950.
  TTokenTree tree = ParseText("REPEAT('ab', 40000000)");
  const EVellumEngineError error = CatchVellumError([&] { EvaluateExpression(*tree, nullptr, 0, nullptr); });
  EXPECT_EQ(error.ErrorCode(), 11950u);
  EXPECT_STREQ(error.what(),
               "Vellum Engine Error # 11950 SQL execution error - Expression value larger than 67108864 bytes");
  EXPECT_EQ(engine_.LastErrorContext().MessageText, "Expression value larger than 67108864 bytes");
}

TEST_F(EngineCoreServices, CustomFunctionsAreTheEngines) {
  // The mixed-case name resolves to ThumbScale, so the lookup ignores case; the node takes the
  // listed integer type and its 4-byte size.
  TTokenTree tree = ParseText("thumbSCALE(6, 7)");
  ASSERT_EQ(tree->Kind, tkFunction);
  EXPECT_EQ(tree->Code, ecCustomFunction);
  EXPECT_EQ(tree->DataType, fldInteger);
  EXPECT_EQ(tree->DataSize, 4);
  ASSERT_EQ(tree->Arguments.size(), 2u);

  EvaluateExpression(*tree, nullptr, 0, nullptr);
  EXPECT_EQ(log_.Calls, 1);
  EXPECT_EQ(log_.Name, "ThumbScale");
  EXPECT_EQ(log_.ResultType, fldInteger);
  EXPECT_EQ(log_.ParamCount, 2);
  EXPECT_EQ(log_.ParamNames, (std::vector<std::string>{"Param_1", "Param_2"}));
  EXPECT_EQ(log_.Arguments, (std::vector<std::int32_t>{6, 7}));
  ASSERT_FALSE(tree->IsNull);
  EXPECT_EQ(tree->Get<std::int32_t>(), 42);

  // The handler answering no value makes the call NULL.
  TTokenTree zero = ParseText("ThumbScale(0, 7)");
  EvaluateExpression(*zero, nullptr, 0, nullptr);
  EXPECT_EQ(log_.Arguments, (std::vector<std::int32_t>{0, 7}));
  EXPECT_TRUE(zero->IsNull);

  // The wrong number of values is a parse error of the engine.
  const EVellumEngineError error = CatchVellumError([] { ParseText("ThumbScale(6)"); });
  EXPECT_EQ(error.ErrorCode(), 11949u);
  EXPECT_EQ(error.Context().MessageText, "Expected , but instead found ) in SQL statement");

  TExpCustomFunction wide;
  // The uppercase name finds the function, and its 200 requested parameters are held to 64.
  ASSERT_TRUE(GetExpEngineHooks().FindCustomFunction("WIDE", wide));
  EXPECT_EQ(wide.Name, "Wide");
  EXPECT_EQ(wide.ResultSize, 513);
  EXPECT_EQ(wide.Params.size(), 64u);

  // Once the engine no longer has the function, a parsed call gives NULL
  // without reaching the handler.
  engine_.Deactivate();
  engine_.SetFunctionListEvent(nullptr, nullptr);
  engine_.Activate("vellum.lck");
  // log_.Calls stays at 2, the calls for (6, 7) and (0, 7).
  EvaluateExpression(*tree, nullptr, 0, nullptr);
  EXPECT_TRUE(tree->IsNull);
  EXPECT_EQ(log_.Calls, 2);
  // And the name now reads as a column.
  EXPECT_EQ(ParseText("ThumbScale")->Kind, tkColumn);
}

TEST_F(EngineCoreServices, TableNamesLoseTheEnginesDataExtension) {
  // Parses a table-qualified column and returns the table part of the name.
  const auto tableOf = [](const char* text) { return ParseText(text, pfPredicates | pfQualifiedNames)->TableName; };
  EXPECT_EQ(GetExpEngineHooks().TableDataExtension(), ".dat");
  // Only the engine's current data extension is stripped; any other extension stays part of the
  // table name.
  EXPECT_EQ(tableOf("[albums/Photos.dat].Caption"), "Photos");
  EXPECT_EQ(tableOf("[albums/Photos.tbl].Caption"), "Photos.tbl");

  engine_.Deactivate();
  // The change shows through GetExpEngineHooks straight away, and parsing strips the new extension
  // instead of the old one.
  engine_.TableDataExtension = ".tbl";
  EXPECT_EQ(GetExpEngineHooks().TableDataExtension(), ".tbl");
  EXPECT_EQ(tableOf("[albums/Photos.tbl].Caption"), "Photos");
  EXPECT_EQ(tableOf("[albums/Photos.dat].Caption"), "Photos.dat");
}

TEST(EngineCoreServicesLifetime, TheRegisteredEngineServesUntilItGoes) {
  // Relies on no engine from an earlier test still being alive.
  ASSERT_EQ(GetDataEngine(), nullptr);
  {
    TDataEngine first;
    TDataEngine second;  // made while the first is the process's engine: stays private
    EXPECT_EQ(GetDataEngine(), &first);
    first.TableDataExtension = ".one";
    second.TableDataExtension = ".two";
    EXPECT_EQ(GetExpEngineHooks().TableDataExtension(), ".one");

    // The engine component may register another engine.
    SetDataEngine(&second);
    EXPECT_EQ(GetExpEngineHooks().TableDataExtension(), ".two");
    // With second registered, the filter error lands in second's last error context, and first's
    // stays at code 0.
    EXPECT_EQ(CatchVellumError([] { ParseFilter("Rating >"); }).ErrorCode(), 10051u);
    EXPECT_EQ(second.LastErrorContext().ErrorCode, 10051);
    EXPECT_EQ(first.LastErrorContext().ErrorCode, 0);
  }
  // Both gone: the defaults are back.
  EXPECT_EQ(GetDataEngine(), nullptr);
  // After both engines are destroyed, the hooks fall back to the .dat extension and no custom
  // functions.
  EXPECT_EQ(GetExpEngineHooks().TableDataExtension(), ".dat");
  TExpCustomFunction function;
  EXPECT_FALSE(GetExpEngineHooks().FindCustomFunction("ThumbScale", function));
  try {
    ParseFilter("Rating >");
    ADD_FAILURE() << "no error raised";
  } catch (const EVellumEngineError&) {
    ADD_FAILURE() << "raised through a destroyed engine";
  } catch (const EEngineError& error) {
    EXPECT_EQ(error.Code(), 10051);
    EXPECT_EQ(error.Context().Table, "Photos");
    // Without an engine the message is the parser's text alone: no prefix and no position. The
    // found token is empty because the input ends after >.
    EXPECT_STREQ(error.what(), "Expected expression but instead found  in filter expression");
  }
}

}  // namespace
}  // namespace pictova::db
