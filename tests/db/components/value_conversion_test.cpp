// A dataset field set from a value of another type takes the engine's one
// checked conversion: a value the field's type cannot hold is refused
// ("Invalid value for field"), never cut to its low bits, and the field
// keeps what it held.

#include <functional>

#include "components_test_support.h"

namespace pictova::db::components_test {
namespace {

// SetUp creates V with one column for each numeric type and inserts row 1 with only id, n and f
// given. Table() returns an unopened table object on V.
class ValueConversionTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    Exec(
        "create table V (id integer, sm smallint, wd word, n integer, lg largeint, f float, bc numeric(20,4), "
        "primary key (id))");
    Exec("insert into V (id, n, f) values (1, 5, 1.5)");
  }


  std::unique_ptr<TVellumTable> Table() {
    auto table = std::make_unique<TVellumTable>(nullptr);
    table->SetDatabaseName(Folder());
    table->SetTableName("V");
    return table;
  }
};

TEST_F(ValueConversionTest, AFieldRefusesAValueItsTypeCannotHold) {
  // Each case pairs a field with a setter and the text the field must read back afterwards. The sm
  // and wd cases sit on both sides of the 16-bit signed and unsigned limits, and the bc cases on
  // both sides of 922337203685477.5807, the largest signed 64-bit integer read with four decimals.
  // The last two cases show the same check for a setter that takes a number instead of text.
  const struct {
    const char* Field;
    std::function<void(TField&)> Set;
    const char* Stored;  // nullptr: refused
  } cases[] = {
      {"sm", [](TField& f) { f.SetAsString("32767"); }, "32767"},
      {"sm", [](TField& f) { f.SetAsString("-32768"); }, "-32768"},
      {"sm", [](TField& f) { f.SetAsString("70000"); }, nullptr},
      {"sm", [](TField& f) { f.SetAsString("-40000"); }, nullptr},
      {"sm", [](TField& f) { f.SetAsString("99999999999999999999"); }, nullptr},
      {"sm", [](TField& f) { f.SetAsString("abc"); }, nullptr},
      {"wd", [](TField& f) { f.SetAsString("65535"); }, "65535"},
      {"wd", [](TField& f) { f.SetAsString("-1"); }, nullptr},
      {"wd", [](TField& f) { f.SetAsString("65536"); }, nullptr},
      {"n", [](TField& f) { f.SetAsString("-2147483648"); }, "-2147483648"},
      {"n", [](TField& f) { f.SetAsString("3000000000"); }, nullptr},
      {"lg", [](TField& f) { f.SetAsString("9223372036854775807"); }, "9223372036854775807"},
      {"lg", [](TField& f) { f.SetAsString("99999999999999999999"); }, nullptr},
      {"f", [](TField& f) { f.SetAsString("1e300"); }, "1E300"},
      {"f", [](TField& f) { f.SetAsString("1e400"); }, nullptr},
      {"bc", [](TField& f) { f.SetAsString("922337203685477.5807"); }, "922337203685477.5807"},
      {"bc", [](TField& f) { f.SetAsString("922337203685477.5808"); }, nullptr},
      {"bc", [](TField& f) { f.SetAsString("1e300"); }, nullptr},
      {"sm", [](TField& f) { f.SetAsLargeInt(70000); }, nullptr},
      {"wd", [](TField& f) { f.SetAsFloat(-1); }, nullptr},
  };
  auto table = Table();
  table->Open();
  // Each case starts from row 1 in edit state and ends with Cancel, so a value accepted by one
  // case never carries into the next.
  for (const auto& c : cases) {
    table->First();
    table->Edit();
    TField& field = table->FieldByName(c.Field);
    // Kept so that a refused set can be checked to have left the field's value unchanged.
    const std::string before = field.AsString();
    const std::string failure = DatabaseErrorText([&] { c.Set(field); });
    if (c.Stored == nullptr) {
      EXPECT_EQ(failure, "Invalid value for field '" + std::string(c.Field) + "'") << c.Field;
      EXPECT_EQ(field.AsString(), before) << c.Field;
    } else {
      EXPECT_EQ(failure, "") << c.Field;
      EXPECT_EQ(field.AsString(), c.Stored) << c.Field;
    }
    table->Cancel();
  }
}

}  // namespace
}  // namespace pictova::db::components_test
