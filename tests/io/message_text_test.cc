/*
 * Runs a table of texts through escapeForMessage, expecting control characters and malformed UTF-8
 * as visible escapes and valid multi-byte characters unchanged.
 */
#include "io/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tervale {
namespace {

TEST(MessageText, ControlCharactersAndBrokenUtf8AreEscaped) {
  using namespace std::string_literals;
  // Held as std::string because one text contains a NUL, where a const char* would end.
  struct Case {
    std::string text;
    std::string shown;
  };
  // Malformed sequences are escaped byte by byte; \xc2\x85 is well-formed but encodes the control
  // U+0085, so it is escaped too.
  const Case cases[] = {
      {"plain/path-1_x.txt: line 3", "plain/path-1_x.txt: line 3"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"out.txt\0.new"s, "out.txt\\0.new"},
      {"bell\a esc\x1b del\x7f", "bell\\x07 esc\\x1b del\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xa7", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xa7"},
      {"latin-1 caf\xe9.txt", "latin-1 caf\\xe9.txt"},
      {"cut short \xe2\x82", "cut short \\xe2\\x82"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
      {"beyond U+10FFFF \xf4\x90\x80\x80", "beyond U+10FFFF \\xf4\\x90\\x80\\x80"},
      {"C1 control \xc2\x85 but \xc2\xa0 stays", "C1 control \\xc2\\x85 but \xc2\xa0 stays"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.shown, escapeForMessage(c.text)) << c.shown;
}

}  // namespace
}  // namespace tervale
