/*
 * Checks how requests are numbered and how a finished upload is matched back to the request
 * waiting for it. Create hands out a numbered request, Append stores it once filled, and Uploaded
 * strikes off one file name with its outcome. A request leaves the list with its last name.
 */
#include "Central_Proxy/CentralRequestList.h"

#include <gtest/gtest.h>

namespace {

TEST(CentralRequestList, NumbersRunFrom1To50000ThenStartAgain) {
    CCentralRequestList list;
    EXPECT_EQ(list.Create(2).number, 1);
    // The first call took 1, so these 49998 calls take 2 to 49999.
    for (int i = 2; i < 50000; ++i) (void)list.Create(2);
    EXPECT_EQ(list.Create(1).number, 50000);
    EXPECT_EQ(list.Create(1).number, 1);
}

TEST(CentralRequestList, AnUploadTakesTheFirstNameMatchingOnTwelveCharactersAndCompletesItsRequest) {
    CCentralRequestList list;
    RCentralRequest first = list.Create(2);
    first.fileNames = {u"A0121D.001.x_a", u"A0122D.001"};
    RCentralRequest second = list.Create(1);
    second.fileNames = {u"A0121D.001.x_c"};
    list.Append(first);
    list.Append(second);

    EXPECT_FALSE(list.Uploaded(u"B0121D.001", true).matched);
    const auto failed = list.Uploaded(u"A0122D.001", false);
    EXPECT_TRUE(failed.matched);
    EXPECT_FALSE(failed.completed);
    // Both requests still hold a matching name; the one appended first is served.
    const auto done = list.Uploaded(u"A0121D.001.x_b", true);  // the same first 12 characters
    ASSERT_TRUE(done.completed);
    EXPECT_EQ(done.completed->number, 1);
    EXPECT_EQ(done.completed->result, 1) << "one of its files went out";
    EXPECT_EQ(done.completed->completionCommand, 2);
    ASSERT_EQ(list.Requests().size(), 1u);
    const auto last = list.Uploaded(u"A0121D.001.x_d", false);
    ASSERT_TRUE(last.completed);
    EXPECT_EQ(last.completed->result, 2) << "none of its files went out";
    EXPECT_TRUE(list.Requests().empty());
}

}  // namespace
