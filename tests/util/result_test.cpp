/*
 * Checks how an Error builds its text from a message and its causes, and how a Result carries
 * either a value or such an Error. Each context() call becomes the new message and pushes the old
 * one to the front of the causes, which text() joins with ": ".
 */
#include "util/result.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace tarnis::util {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error("not a digit");
  return c - '0';
}

TEST(Result, TextIsMessageThenCausesOutermostFirst) {
  const Error plain("No such file or directory");
  EXPECT_EQ(plain.text(), "No such file or directory");
  EXPECT_TRUE(plain.causes().empty());

  const Error wrapped = Error("No such file or directory").context("read show.skp");
  EXPECT_EQ(wrapped.text(), "read show.skp: No such file or directory");
  EXPECT_EQ(wrapped.message(), "read show.skp");
  ASSERT_EQ(wrapped.causes().size(), 1u);
  EXPECT_EQ(wrapped.causes()[0], "No such file or directory");

  // caused_by() adds below the message and context() wraps above it, leaving "open a.skp" as
  // message and {"bad header", "unexpected end"} as causes.
  const Error deep = Error("bad header").caused_by("unexpected end").context("open a.skp");
  EXPECT_EQ(deep.text(), "open a.skp: bad header: unexpected end");
  ASSERT_EQ(deep.causes().size(), 2u);
  EXPECT_EQ(deep.causes()[1], "unexpected end");

  // An empty outer message still separates its causes.
  EXPECT_EQ(Error("inner").context("").text(), ": inner");
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = parse_digit('7');
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_EQ(good.value_or(-1), 7);

  Result<int> bad = parse_digit('x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "not a digit");
  EXPECT_EQ(bad.value_or(-1), -1);

  // A unique_ptr can't be copied, so value() on the moved Result has to hand over ownership.
  Result<std::unique_ptr<int>> move_only = std::make_unique<int>(3);
  std::unique_ptr<int> taken = std::move(move_only).value();
  EXPECT_EQ(*taken, 3);

  Result<> done;
  EXPECT_TRUE(done.ok());
  Result<> failed = Error("disk full").context("save");
  EXPECT_EQ(failed.error().text(), "save: disk full");
}

}  // namespace
}  // namespace tarnis::util
