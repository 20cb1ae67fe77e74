#include "services/field_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"

namespace ggx {
namespace {

FieldReader readerOf(std::string text) {
  return FieldReader(std::make_unique<MemorySource>(std::move(text)));
}

std::vector<std::string> allFields(std::string text) {
  FieldReader reader = readerOf(std::move(text));
  std::vector<std::string> fields;
  while (!reader.atEnd()) fields.push_back(reader.next());
  return fields;
}

using Fields = std::vector<std::string>;

TEST(FieldReader, SplitsAtCommasAndEveryLineEnd) {
  EXPECT_EQ(allFields("#CLS,#DLY500\r\n#SHW\nF.txt\r#FRM"),
            (Fields{"#CLS", "#DLY500", "#SHW", "F.txt", "#FRM"}));
  EXPECT_EQ(allFields("a\r\n\r\nb"), (Fields{"a", "", "b"}));
  EXPECT_EQ(allFields("a,,b"), (Fields{"a", "", "b"}));
  EXPECT_EQ(allFields("   \nb"), (Fields{"", "b"}));
}

TEST(FieldReader, SkipsLeadingBlanksAndKeepsTrailingOnes) {
  EXPECT_EQ(allFields("  \t#CLS \n a b ,c"), (Fields{"#CLS ", "a b ", "c"}));
}

TEST(FieldReader, QuotedFieldsRunToTheClosingQuote) {
  EXPECT_EQ(allFields("\"a,b\" , c\n\"x\"\r\nnext"), (Fields{"a,b", "c", "x", "next"}));
  EXPECT_EQ(allFields("ab\"c,d"), (Fields{"ab\"c", "d"}));
  // After the closing quote any other character begins the next field.
  EXPECT_EQ(allFields("\"a\"b,c"), (Fields{"a", "b", "c"}));
  EXPECT_EQ(allFields("\"open to the end"), (Fields{"open to the end"}));
}

TEST(FieldReader, ReadingAtTheEndGivesEmptyFields) {
  FieldReader reader = readerOf("a\n");
  EXPECT_EQ(reader.next(), "a");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.next(), "");
  EXPECT_EQ(reader.next(), "");
}

TEST(FieldReader, LongLinesAreCutWithAOneCharacterOverlap) {
  std::string line(5000, 'x');
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
  FieldReader reader = readerOf(line + "\nnext");
  const std::string first = reader.next();
  const std::string second = reader.next();
  EXPECT_EQ(first, line.substr(0, 4096));
  EXPECT_EQ(second, line.substr(4095));
  EXPECT_EQ(reader.next(), "next");
}

TEST(FieldReader, ALineOfExactlyTheLimitLeavesItsLastCharacterAsAField) {
  const std::string line(4096, 'q');
  FieldReader reader = readerOf(line + "\r\nz");
  EXPECT_EQ(reader.next(), line);
  EXPECT_FALSE(reader.atEnd());  // the character to be read again counts as unread
  EXPECT_EQ(reader.next(), "q");
  EXPECT_EQ(reader.next(), "z");
  EXPECT_TRUE(reader.atEnd());
}

TEST(FieldReader, ACutEndingInABlankSkipsBlanksAndOneSeparator) {
  const std::string line = std::string(4095, 'q') + " ";
  FieldReader reader = readerOf(line + "   ,z");
  EXPECT_EQ(reader.next(), line);
  EXPECT_EQ(reader.next(), "z");
}

TEST(FieldReader, FieldsLongerThanOneReadBlock) {
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "field" + std::to_string(i) + ",";
  FieldReader reader = readerOf(text);
  for (int i = 0; i < 40000; ++i) ASSERT_EQ(reader.next(), "field" + std::to_string(i));
  EXPECT_TRUE(reader.atEnd());
}

TEST(FieldReader, MissingFilesAndFoldersDoNotOpen) {
  EXPECT_EQ(FileSource::open(""), nullptr);
  EXPECT_EQ(FileSource::open("/nonexistent/dir/file"), nullptr);
  EXPECT_EQ(FileSource::open("."), nullptr);
}

TEST(FieldReader, AByteOrderMarkAtAFilesStartIsPassedOver) {
  testing::ScopedWorkDir dir;
  const std::string mark = "\xEF\xBB\xBF";
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {mark + "#CLS,x", {"#CLS", "x"}},
      {mark, {}},
      {"\xEF\xBB", {"\xEF\xBB"}},  // not a whole mark: text like any other
      {"ab", {"ab"}},
      {"#A," + mark + "#B", {"#A", mark + "#B"}},  // only at the start
      {mark + mark + "x", {mark + "x"}},
  };
  for (const auto& [contents, fields] : cases) {
    dir.write("text.txt", contents);
    std::unique_ptr<FileSource> source = FileSource::open("text.txt");
    ASSERT_NE(source, nullptr);
    FieldReader reader(std::move(source));
    std::vector<std::string> read;
    while (!reader.atEnd()) read.push_back(reader.next());
    EXPECT_EQ(read, fields) << contents;
  }
}

}  // namespace
}  // namespace ggx
