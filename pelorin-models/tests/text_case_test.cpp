#include <string>

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include "pelorin/models/generated.hpp"

namespace pelorin::models {
namespace {

struct CaseRow {
  TextCase text_case;
  const char* in;
  const char* out;
};

TEST(ApplyTextCase, FullMappings) {
  const CaseRow rows[] = {
      {TextCase::Normal, "MiXed ß Σ", "MiXed ß Σ"},
      {TextCase::Upper, "straße", "STRASSE"},
      {TextCase::Upper, "ﬁsh", "FISH"},                   // a ligature becomes two letters
      {TextCase::Upper, "i ı", "I I"},                    // no Turkish rule
      {TextCase::Lower, "ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},      // final sigma at each word end
      {TextCase::Lower, "ΣΑΣ", "σας"},
      {TextCase::Lower, "Σ", "σ"},                        // alone it is no word end
      {TextCase::Lower, "İ", "i\u0307"},                  // root mapping keeps the dot
      {TextCase::Lower, "HELLO World", "hello world"},
      {TextCase::Title, "hello WORLD", "Hello World"},
      {TextCase::Title, "(note) text", "(note) Text"},
      {TextCase::Title, "  two   spaces ", "  Two   Spaces "},
      {TextCase::Title, "line\none\ttab", "Line\nOne\tTab"},
      {TextCase::Title, "a\u00a0b\u3000c\u2029d\u0085e", "A\u00a0B\u3000C\u2029D\u0085E"},
      {TextCase::Title, "a\u200bb", "A\u200bb"},          // zero-width space is no whitespace
      {TextCase::Title, "ßig", "SSig"},                   // the full upper mapping at a word start
      {TextCase::Title, "ΟΔΟΣ", "Οδοσ"},                  // per character: no final sigma
      {TextCase::Title, "1st PLACE", "1st Place"},
      {TextCase::Title, "𝐀BC 😀X", "𝐀bc 😀x"},            // characters outside the BMP
  };
  for (const CaseRow& r : rows) {
    EXPECT_EQ(apply_text_case(r.text_case, r.in), r.out) << r.in;
  }
}

TEST(ApplyTextCase, EmptyTextInEveryCase) {
  for (TextCase c : {TextCase::Normal, TextCase::Upper, TextCase::Lower, TextCase::Title}) {
    EXPECT_EQ(apply_text_case(c, ""), "");
  }
}

TEST(ApplyTextCase, SharpSMakesTheWordOneLonger) {
  const std::string word = "Fuß";
  const std::string upper = apply_text_case(TextCase::Upper, word);
  EXPECT_EQ(upper, "FUSS");
  EXPECT_EQ(upper.size(), word.size());  // ß is two bytes, SS two characters
}

TEST(ApplyTextCase, ProcessLocaleDoesNotMatter) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale saved = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(apply_text_case(TextCase::Upper, "istanbul"), "ISTANBUL");
  EXPECT_EQ(apply_text_case(TextCase::Lower, "ISTANBUL"), "istanbul");
  EXPECT_EQ(apply_text_case(TextCase::Title, "in IRAK"), "In Irak");
  icu::Locale::setDefault(saved, status);
}

TEST(ApplyTextCase, InvalidBytesDoNotCrash) {
  EXPECT_EQ(apply_text_case(TextCase::Upper, std::string("a\xff" "b", 3)), "A\uFFFDB");
  EXPECT_EQ(apply_text_case(TextCase::Title, std::string("\xc3", 1)), "\uFFFD");
}

}  // namespace
}  // namespace pelorin::models
