// The per-thread error context: callback redirection, sticky status, report path, default handler.
#include "frame/error_context.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.hpp"

namespace {

// Checks the error context that each thread owns: reportError stores a status and calls the
// installed callback, zoxRedirectError swaps that callback, and the default handler ends the
// process while errorMode is 0. The ErrorContext cases run through onFreshThread, which also gives
// them an empty seen list. recorder stores what it was passed and returns answer, so a test can
// tell the callback's result from the status. The death tests cover the default handler, and the
// last test covers the rounding mode guard.
struct Seen {
  int32_t status;
  std::string function, context, source;
  int32_t line;
};
thread_local std::vector<Seen> seen;
// None of the statuses reported in these tests is 77, so that value can only have come from
// recorder.
thread_local int32_t answer = 77;

int32_t ZOX_STDCALL recorder(int32_t status, const char *f, const char *c, const char *s, int32_t line) {
  // The texts are copied into strings, so a record stays valid whatever happens to the caller's
  // buffers.
  seen.push_back({status, f, c, s, line});
  return answer;
}
int32_t ZOX_STDCALL other(int32_t status, const char *, const char *, const char *, int32_t) {
  return status;
}

// Each case runs on a fresh thread, so it starts with a fresh context.
template <class F>
void onFreshThread(F f) {
  std::thread t(f);
  t.join();
}

TEST(ErrorContext, RedirectReturnsThePreviousCallbackAndNullReinstallsTheDefault) {
  onFreshThread([] {
    ErrorCallback initial = zoxRedirectError(nullptr);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(zoxRedirectError(recorder), initial);  // null left the default installed
    EXPECT_EQ(zoxRedirectError(nullptr), recorder);
    // Getting initial back shows that the null passed just before had put the default in place of
    // recorder.
    EXPECT_EQ(zoxRedirectError(other), initial);
  });
}

TEST(ErrorContext, ReportStoresStatusAndHandsBackTheCallbackResult) {
  onFreshThread([] {
    zoxRedirectError(recorder);
    EXPECT_EQ(zox::reportError(-5, "fn", "ctx", "mod", 42), 77);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, -5);
    EXPECT_EQ(seen[0].function, "fn");
    EXPECT_EQ(seen[0].context, "ctx");
    EXPECT_EQ(seen[0].source, "mod");
    EXPECT_EQ(seen[0].line, 42);
    EXPECT_EQ(zox::getErrorStatus(), -5);
    EXPECT_EQ(zoxGetErrorStatus(), -5);
  });
}

TEST(ErrorContext, ZeroReportClearsSilently) {
  onFreshThread([] {
    zoxRedirectError(recorder);
    // A nonzero status goes in first, otherwise the final 0 would not show that the report cleared
    // anything.
    zox::setErrorStatus(-10);
    EXPECT_EQ(zox::reportError(0, "fn", "", "mod", 1), 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(zox::getErrorStatus(), 0);
  });
}

TEST(ErrorContext, BacktraceAndAutotraceLeaveTheStatusAlone) {
  onFreshThread([] {
    zoxRedirectError(recorder);
    zox::setErrorStatus(-13);
    // These two codes reach the callback and return its result like an error, but they must not
    // overwrite the stored -13.
    for (int32_t status : {ZOX_STATUS_BACKTRACE, ZOX_STATUS_AUTOTRACE}) {
      EXPECT_EQ(zox::reportError(status, "fn", "", "mod", 5), 77);
      EXPECT_EQ(zox::getErrorStatus(), -13);
    }
    EXPECT_EQ(seen.size(), 2u);
  });
}

TEST(ErrorContext, StatusIsStickyUntilTheNextStore) {
  onFreshThread([] {
    zoxRedirectError(recorder);
    zox::reportError(-4, "fn", "", "mod", 1);
    EXPECT_EQ(zoxGetErrorStatus(), -4);
    EXPECT_EQ(zoxGetErrorStatus(), -4);
    zoxSetErrorStatus(0);
    EXPECT_EQ(zoxGetErrorStatus(), 0);
    EXPECT_EQ(seen.size(), 1u);  // setting the status never calls the callback
  });
}

TEST(ErrorContext, ThreadsHaveSeparateContexts) {
  onFreshThread([] {
    zoxRedirectError(recorder);
    zox::reportError(-5, "a", "", "m", 1);
    // Starts at 1, so the 0 expected later must have been read from the new thread's context.
    int32_t otherStatus = 1;
    ErrorCallback otherCallback = nullptr;
    std::thread t([&] {
      otherStatus = zoxGetErrorStatus();
      otherCallback = zoxRedirectError(other);
      zox::reportError(-9, "b", "", "m", 2);
    });
    t.join();
    EXPECT_EQ(otherStatus, 0);
    EXPECT_NE(otherCallback, recorder);
    EXPECT_EQ(zoxGetErrorStatus(), -5);
    // This is the outer thread's list: the inner report went to other, which records nothing, so
    // one entry remains.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(zoxRedirectError(recorder), recorder);
  });
}

TEST(ErrorContext, AFreshThreadStartsWithTheDefaults) {
  onFreshThread([] {
    zox::ThreadErrorContext *context = zox::getThreadErrorContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->status, 0);
    EXPECT_EQ(context->errorMode, 0);
    EXPECT_EQ(context->errorCallback, &zox::defaultErrorHandler);
    EXPECT_EQ(zox::getThreadErrorContext(), context) << "one context per thread, made once";
    EXPECT_EQ(zoxRedirectError(nullptr), &zox::defaultErrorHandler);
    EXPECT_EQ(zoxRedirectError(recorder), &zox::defaultErrorHandler);
    EXPECT_EQ(zoxRedirectError(nullptr), recorder);
    EXPECT_EQ(context->errorCallback, &zox::defaultErrorHandler);
  });
}

TEST(ErrorContext, TheCallbackGetsTheVeryTextsOfTheReport) {
  // Static, because the callback is a plain function and the thread's lambda captures nothing;
  // neither could reach ordinary locals.
  static const char function[] = "fn", context[] = "(a!=b)", source[] = "mod";
  static const char *seenTexts[3];
  struct Keep {
    static int32_t ZOX_STDCALL callback(int32_t status, const char *f, const char *c, const char *s,
                                        int32_t) {
      seenTexts[0] = f;
      seenTexts[1] = c;
      seenTexts[2] = s;
      return status + 1000;
    }
  };
  onFreshThread([] {
    zoxRedirectError(Keep::callback);
    // The callback adds 1000 to the status, so -27 comes back as 973 while the context keeps -27.
    EXPECT_EQ(zox::reportError(-27, function, context, source, 9), 973);
    EXPECT_EQ(seenTexts[0], function);
    EXPECT_EQ(seenTexts[1], context);
    EXPECT_EQ(seenTexts[2], source);
    EXPECT_EQ(zoxGetErrorStatus(), -27);
  });
}

TEST(ErrorContext, SettingTheStatusStoresAnyValueAndReportsNothing) {
  onFreshThread([] {
    zoxRedirectError(recorder);
    // Positive values, a mask code and the smallest integer are stored unchanged: the setter
    // neither filters nor clamps.
    for (int32_t status : {-125, -1, -8, 5, 0, INT32_MIN}) {
      zoxSetErrorStatus(status);
      EXPECT_EQ(zoxGetErrorStatus(), status);
      EXPECT_EQ(zox::getErrorStatus(), status);
    }
    EXPECT_TRUE(seen.empty());
  });
}

TEST(ErrorContext, AZeroReportReachesNoHandlerNotEvenTheDefault) {
  onFreshThread([] {
    zoxSetErrorStatus(-4);
    EXPECT_EQ(zox::reportError(0, "fn", "", "mod", 1), 0);  // the default handler would end the process
    EXPECT_EQ(zoxGetErrorStatus(), 0);
  });
}

TEST(ErrorContext, DefaultHandlerReturnsTheStatusWhenTheErrorModeIsNotZero) {
  onFreshThread([] {
    zox::ThreadErrorContext *context = zox::getThreadErrorContext();
    context->errorMode = 1;  // no operation does this; the handler's other branch is reached only here
    EXPECT_EQ(zox::defaultErrorHandler(-13, "fn", "", "mod", 2), -13);
    EXPECT_EQ(zox::reportError(-21, "fn", "", "mod", 3), -21);
    EXPECT_EQ(zoxGetErrorStatus(), -21);
    context->errorMode = 0;
  });
}

using ErrorContextDeathTest = ::testing::Test;

TEST(ErrorContextDeathTest, EveryReportThatReachesTheDefaultHandlerEndsTheProcess) {
  // The threadsafe style runs the test program again for the child instead of continuing from a
  // plain fork, which matters because other cases here start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern matches empty error output only. Autotrace leaves the status alone, yet it still
  // reaches the handler and ends the process.
  EXPECT_EXIT(zox::reportError(ZOX_STATUS_AUTOTRACE, "fn", "", "mod", 3), ::testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(zox::reportError(7, "fn", "", "mod", 3), ::testing::ExitedWithCode(1), "^$");
  // Installs a callback and removes it again, so the handler that null brings back must be the one
  // that exits.
  EXPECT_EXIT(
      {
        zoxRedirectError(recorder);
        zoxRedirectError(nullptr);
        zox::reportError(-5, "fn", "", "mod", 3);
      },
      ::testing::ExitedWithCode(1), "^$");
}

TEST(ErrorContextDeathTest, DefaultHandlerEndsTheProcessWithCodeOneAndPrintsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(zox::reportError(-5, "fn", "ctx", "mod", 3), ::testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(zox::reportError(ZOX_STATUS_BACKTRACE, "fn", "", "mod", 3), ::testing::ExitedWithCode(1), "^$");
}

TEST(RoundingModeGuard, RestoresTheCallersMode) {
  const int before = std::fegetround();
  {
    zox::RoundingModeGuard guard(FE_TOWARDZERO);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  }
  EXPECT_EQ(std::fegetround(), before);
  // Starts from a mode other than the usual one, so a guard that merely reset to round-to-nearest
  // would be caught.
  std::fesetround(FE_UPWARD);
  { zox::RoundingModeGuard guard(FE_TOWARDZERO); }
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  // The rounding mode belongs to the thread and would otherwise carry over into later tests.
  std::fesetround(before);
}

}  // namespace
