// Tests for reading settings numbers the way strtol reads base 10, clamped to 32 bits.
#include "common/decimal_reading.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using std::string_literals::operator""s;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct Case {
  std::string text;
  int32_t expected;
};

const Case kCases[] = {
    {"2", 2},
    {"-1", -1},
    {"0", 0},
    {"12abc", 12},
    {"abc", 0},
    {"", 0},
    {"  +7", 7},
    {"\t5", 5},
    {"\n\v\f\r 9", 9},
    {"0x10", 0},
    {"007", 7},
    {"-0", 0},
    {"+", 0},
    {"-", 0},
    {"- 5", 0},
    {"+-5", 0},
    {"5 6", 5},
    {"3.9", 3},
    {"1e5", 1},
    {"\xA0" "5", 0},        // no-break space in Latin-1 is not white space here
    {"\xEF\xBC\x95", 0},    // a full-width digit is not a digit
    {"12\0" "34"s, 12},
    {"2147483647", kMax},
    {"2147483648", kMax},
    {"-2147483648", kMin},
    {"-2147483649", kMin},
    {"99999999999", kMax},
    {"-99999999999", kMin},
    {"9223372036854775808", kMax},  // past 64 bits as well
    {"-99999999999999999999999999999999", kMin},
    {"0000000000000000000000000000042", 42},
};

TEST(ReadDecimalTest, Table) {
  for (const Case& c : kCases) {
    EXPECT_EQ(ReadDecimal(c.text), c.expected) << "\"" << c.text << "\"";
  }
}

// A process locale with other white space or digits must not change the result.
TEST(ReadDecimalTest, SameUnderAnotherLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  for (const Case& c : kCases) {
    EXPECT_EQ(ReadDecimal(c.text), c.expected) << "\"" << c.text << "\"";
  }
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
