/*
 * Checks the platform base classes: assignment between persistent objects, the bounds and ordering
 * of TList, and line splitting in TStringList. Apple and Pear are small test types for the two
 * sides of assignment. The target's Assign handles the sources it knows and passes others to the
 * base, which lets the source try through AssignTo before a conversion error is raised.
 */
#include <gtest/gtest.h>

#include "gifkit/platform/Classes.h"
#include "support/ErrorOf.h"

namespace {

using platform::TList;
using platform::TStringList;
using test_support::ErrorOf;

// Overrides neither Assign nor AssignTo, so assignments to it go straight to the base class.
class Apple : public platform::TPersistent {
public:
    PLATFORM_CLASS_NAME(Apple)
};

class Pear : public platform::TPersistent {
public:
    PLATFORM_CLASS_NAME(Pear)
    int value = 0;
    void Assign(TPersistent* Source) override {
        // The cast gives null for a foreign type and for a null Source alike, so both go on to the
        // base class.
        if (auto* other = dynamic_cast<Pear*>(Source)) {
            value = other->value;
            return;
        }
        TPersistent::Assign(Source);
    }

protected:
    // A pear can turn itself into a string list.
    void AssignTo(TPersistent* Dest) override {
        if (auto* list = dynamic_cast<TStringList*>(Dest)) {
            // Cleared first, so the list is replaced and not appended to.
            list->Clear();
            list->Add("pear " + std::to_string(value));
            return;
        }
        TPersistent::AssignTo(Dest);
    }
};

TEST(TPersistent, AssignOfUnknownPairRaisesConversionError) {
    Apple apple;
    Pear pear;
    // The pear is asked too, but its AssignTo accepts just a string list and falls back to the
    // base, which raises the error.
    EXPECT_EQ(ErrorOf<platform::EConvertError>([&] { apple.Assign(&pear); }), "Cannot assign a Pear to a Apple");
    EXPECT_EQ(ErrorOf<platform::EConvertError>([&] { apple.Assign(nullptr); }), "Cannot assign a nil to a Apple");
}

TEST(TPersistent, AssignLetsTheSourceAssignItself) {
    Pear pear;
    pear.value = 3;
    TStringList list;
    list.Assign(&pear);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Strings(0), "pear 3");
}

TEST(TList, IndexCheckRaisesListErrorWithIndex) {
    TList<int> list;
    list.Add(10);
    list.Add(20);
    EXPECT_EQ(list[1], 20);
    // One below the range, the count itself, and a value far beyond.
    for (const int bad : {-1, 2, 100}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ErrorOf<platform::EListError>([&] { (void)list.Items(bad); }),
                  "List index out of bounds (" + std::to_string(bad) + ")");
    }
    EXPECT_THROW(list.Delete(2), platform::EListError);
    EXPECT_THROW(list.Insert(3, 0), platform::EListError);
}

TEST(TList, EditsKeepOrder) {
    TList<int> list;
    for (int i = 0; i < 5; ++i)
        list.Add(i);
    // From 0 1 2 3 4, the move gives 1 2 3 4 0 and the exchange 2 1 3 4 0. Value 3 is then found
    // at index 2 and removed, and 9 goes in front.
    list.Move(0, 4);
    list.Exchange(0, 1);
    EXPECT_EQ(list.Remove(3), 2);
    list.Insert(0, 9);
    std::vector<int> got(list.begin(), list.end());
    EXPECT_EQ(got, (std::vector<int>{9, 2, 1, 4, 0}));
    EXPECT_EQ(list.IndexOf(7), -1);
    EXPECT_EQ(list.Remove(7), -1);
}

TEST(TStringList, TextSplitsOnAnyLineBreak) {
    TStringList lines;
    // The \r\n pair must count as one break; as two it would add an empty line and make five.
    lines.SetText("one\r\ntwo\nthree\rfour");
    ASSERT_EQ(lines.Count(), 4);
    EXPECT_EQ(lines.Strings(3), "four");
    EXPECT_EQ(lines.Text(), "one\ntwo\nthree\nfour\n");
    TStringList copy;
    copy.Assign(&lines);
    EXPECT_EQ(copy.Text(), lines.Text());
}

}  // namespace
