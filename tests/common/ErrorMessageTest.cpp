/*
 * Tests an error collector that gathers message lines and numeric ids and can raise an exception
 * of a chosen class, and the assertion macro that adds its place in the source to the text.
 */
#include <gtest/gtest.h>

#include "common/ErrorCollector.h"

namespace hypnova {
namespace {

HYPNOVA_EXCEPTION_CLASS(ETestError, Exception);

TEST(ErrorMessageTest, CollectsMessagesAndIds) {
    TErrorMessage errors;
    EXPECT_FALSE(errors.Signaled());
    errors.Add("first", 1001);
    // Passing a bool sets it to false along with adding the message, so a check can record and
    // fail in one call.
    bool result = true;
    errors.Add("second", result);
    EXPECT_FALSE(result);
    errors.AddFmt("value %d of %s", {3, "x"}, 1005);
    // The condition is what must hold: a message is added when it is false, and when it is true
    // not even the id is kept.
    errors.IfThen(true, "not added", 7);
    result = true;
    errors.IfThen(false, result, "added", 1003);
    EXPECT_FALSE(result);

    EXPECT_TRUE(errors.Signaled());
    EXPECT_EQ(errors.Message(), "first\nsecond\nvalue 3 of x\nadded\n");
    // "second" came without an id, so there are four messages but three ids.
    EXPECT_EQ(errors.Ids(), (std::vector<int32_t>{1001, 1005, 1003}));
    EXPECT_TRUE(errors.ContainsId(1005));
    EXPECT_FALSE(errors.ContainsId(7));
    // Two arguments give a range that includes its upper end: 1003 is found in 1002 to 1003.
    EXPECT_TRUE(errors.ContainsId(1002, 1003));
    EXPECT_FALSE(errors.ContainsId(1006, 2000));

    TErrorMessage copy;
    copy.Assign(errors);
    EXPECT_EQ(copy.Message(), errors.Message());
    EXPECT_TRUE(copy.Signaled());
    errors.Clear();
    EXPECT_FALSE(errors.Signaled());
    EXPECT_EQ(errors.Message(), "");
}

TEST(ErrorMessageTest, ExceptionRaisesTheChosenClass) {
    TErrorMessage errors;
    EXPECT_THROW(errors.Exception("plain"), Exception);
    try {
        errors.Exception(ExceptionClassOf<ETestError>(), "typed", 9);
        FAIL() << "no exception";
    } catch (const ETestError& e) {
        EXPECT_EQ(e.Message(), "typed");
        EXPECT_STREQ(e.ClassName(), "ETestError");
    }
    errors.SetExceptionClass(ExceptionClassOf<ETestError>());
    EXPECT_THROW(errors.Exception("default class"), ETestError);
    // Each raised exception was recorded as well, the two without an id included.
    EXPECT_EQ(errors.Count(), 3u);
    EXPECT_TRUE(errors.ContainsId(9));
}

TEST(AssertionTest, CarriesFixedTextUnitAndLine) {
    try {
        HP_ASSERT(1 + 1 == 3, kAssertIndexOutOfRange);
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.FixedText(), "Index out of range");
        // The unit name is the source file's name without folder and extension.
        EXPECT_EQ(e.UnitName(), "ErrorMessageTest");
        EXPECT_GT(e.Line(), 0);
        EXPECT_EQ(e.Message(),
                  "Index out of range (ErrorMessageTest, line " + std::to_string(e.Line()) + ")");
        EXPECT_STREQ(e.ClassName(), "EAssertionFailed");
    }
}

} // namespace
} // namespace hypnova
