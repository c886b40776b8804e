/*
 * Exercises TLocaleStringList, a string list that can keep itself sorted, ignore, accept or reject
 * duplicates, and compare items without case through a locale. The Sorted helper sets the
 * duplicate mode, turns sorting on and only then adds items, so every list built with it is in
 * sorted order.
 */
#include "db/core/locale_string_list.h"

#include <gtest/gtest.h>

namespace pictova::db {
namespace {

TLocaleStringList* Sorted(TLocaleStringList& list, std::initializer_list<const char*> items,
                          TDuplicates duplicates = dupIgnore) {
  list.SetDuplicates(duplicates);
  list.SetSorted(true);
  for (const char* item : items) list.Add(item);
  return &list;
}

TEST(LocaleStringList, KeepsItemsSortedWithoutCase) {
  TLocaleStringList list;
  Sorted(list, {"pear", "Apple", "banana", "APPLE"});
  // "APPLE" matches "Apple" without case and is dropped, so the first spelling added is the one
  // kept.
  ASSERT_EQ(list.Count(), 3);  // duplicates ignored, without case
  EXPECT_EQ(list[0], "Apple");
  EXPECT_EQ(list[1], "banana");
  EXPECT_EQ(list[2], "pear");
  int index = -1;
  EXPECT_TRUE(list.Find("BANANA", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("cherry", index));
  // On a miss Find still sets index, to the place where the item would be inserted.
  EXPECT_EQ(index, 2);  // where it would go
  EXPECT_EQ(list.IndexOf("PEAR"), 2);
  EXPECT_EQ(list.IndexOf("plum"), -1);
}

TEST(LocaleStringList, FindLandsOnTheFirstOfEqualItemsWhenDuplicatesAreAccepted) {
  TLocaleStringList list;
  Sorted(list, {"b", "a", "B", "c", "b", "a"}, dupAccept);
  ASSERT_EQ(list.Count(), 6);
  int index = -1;
  EXPECT_TRUE(list.Find("b", index));
  // "a" appears twice, so "b", "B" and "b" sit at 2 to 4, and Find returns the first of them.
  EXPECT_EQ(index, 2);
  TLocaleStringList refusing;
  Sorted(refusing, {"x"}, dupError);
  EXPECT_THROW(refusing.Add("X"), EStringListError);
}

TEST(LocaleStringList, FindsWildcardItemsAndPrefixes) {
  TLocaleStringList list;
  Sorted(list, {"customers", "orders*", "stock"});
  int index = -1;
  // An item ending in * matches any text that begins with the part before the star; a plain Find
  // does not treat the star specially, and "order" is too short to match the prefix.
  EXPECT_TRUE(list.FindWithWildcard("orders2007", index));
  EXPECT_EQ(list[index], "orders*");
  EXPECT_FALSE(list.Find("orders2007", index));
  EXPECT_FALSE(list.FindWithWildcard("order", index));

  TLocaleStringList words;
  Sorted(words, {"alpha", "beta", "betamax", "gamma"});
  index = 0;
  // Only the first 4 characters are compared, without case, so "BETAx" matches "beta".
  EXPECT_TRUE(words.FindPrefix("BETAx", index, 4));
  EXPECT_EQ(index, 1);
  index = 3;
  EXPECT_FALSE(words.FindPrefix("beta", index, 4));  // the search starts at the index given
}

TEST(LocaleStringList, SortsAndComparesThroughItsLocale) {
  TLocaleStringList list;
  Sorted(list, {"zebra", "\xC3\xB6l", "apple"});
  EXPECT_EQ(list[2], "\xC3\xB6l");  // bytes: ö after z
  // Changing the locale re-sorts the items already in the list, which moves the non-ASCII item
  // between positions 1 and 2.
  list.SetLocale(0x0407);
  EXPECT_EQ(list[1], "\xC3\xB6l");  // German: ö with o
  list.SetLocale(0x041D);
  EXPECT_EQ(list[2], "\xC3\xB6l");  // Swedish: ö after z
  int index = -1;
  EXPECT_TRUE(list.Find("ZEBRA", index));
}

TEST(LocaleStringList, ListOperations) {
  TLocaleStringList list;
  int tag = 0;
  list.AddObject("one", &tag);
  list.Add("two");
  list.Insert(0, "zero");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Objects(1), &tag);
  list.Delete(0);
  EXPECT_EQ(list[0], "one");
  EXPECT_THROW(list.Strings(5), EStringListError);
  TLocaleStringList copy;
  copy.Assign(list);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Objects(0), &tag);
  list.SetSorted(true);
  // Insert at a position is refused once the list is sorted, because it could break the order.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  SplitToStringList("the,a,an,THE", ",", list);
  // Four parts give three items, so the list's earlier items are replaced and "THE" is treated as
  // a duplicate of "the".
  EXPECT_EQ(list.Count(), 3);
}

TEST(LocaleStringList, SameLocaleStringLists) {
  TLocaleStringList a, b;
  Sorted(a, {"and", "or", "the"});
  Sorted(b, {"AND", "OR", "THE"});
  // Lists match item for item without case; two null lists match, but a null list and a non-null
  // one do not.
  EXPECT_TRUE(SameLocaleStringLists(0, &a, &b));
  EXPECT_TRUE(SameLocaleStringLists(0, nullptr, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(0, &a, nullptr));
  b.Add("xor");
  EXPECT_FALSE(SameLocaleStringLists(0, &a, &b));
}

}  // namespace
}  // namespace pictova::db
