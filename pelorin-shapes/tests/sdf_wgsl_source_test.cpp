// The shape shader's text agrees with the C++ side: the uniform block's members in the
// order the C++ struct lays them out, the binding, the entry points, and the functions
// that the CPU copy in sdf_reference.hpp mirrors.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string shader_text() {
  // A missing file leaves the stream failed and the returned string empty, which SetUp reports.
  std::ifstream in(PELORIN_SOURCE_DIR "/pelorin-compositor/shaders/shape.wgsl");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The code with line comments dropped and every run of white space made one space.
std::string normalised(const std::string& s) {
  // Only // comments are removed. A comment is dropped up to its newline, and that newline then
  // collapses into the single space, so "a  // x\n  b" becomes "a b".
  std::string out;
  bool in_comment = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (in_comment) {
      in_comment = c != '\n';
      if (in_comment) continue;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      in_comment = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      // Leading white space is dropped because out is still empty. Later runs add at most one
      // space.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character past each hit, so overlapping occurrences are all counted.
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

class ShapeShaderSource : public ::testing::Test {
 protected:
  void SetUp() override {
    code_ = normalised(shader_text());
    // An assertion in SetUp ends the current test, so every test fails with this message when the
    // shader cannot be read.
    ASSERT_FALSE(code_.empty()) << "shape.wgsl not found";
  }
  std::string code_;
};

TEST_F(ShapeShaderSource, UniformBlockMatchesTheCxxLayout) {
  const auto open = code_.find("struct Sdf {");
  ASSERT_NE(open, std::string::npos);
  // The first '}' closes the struct because its members contain no braces. The expected text
  // includes the trailing comma that normalisation keeps.
  const auto close = code_.find('}', open);
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(code_.substr(open, close + 1 - open),
            "struct Sdf { fill: vec4<f32>, stroke_color: vec4<f32>, linear: vec4<f32>, "
            "trans_opacity: vec4<f32>, geo: vec4<f32>, star: vec4<f32>, }");
  EXPECT_EQ(count(code_, "@group(0) @binding(0) var<uniform> u: Sdf;"), 1u);
  // Exactly one binding may appear in the whole shader, so the single uniform block is its only
  // resource.
  EXPECT_EQ(count(code_, "@binding("), 1u);
}

TEST_F(ShapeShaderSource, EntryPointsAndConstants) {
  EXPECT_EQ(count(code_, "@vertex fn vs(@builtin(vertex_index) index: u32) -> VertexOutput {"), 1u);
  EXPECT_EQ(count(code_, "@fragment fn fs(v: VertexOutput) -> @location(0) vec4<f32> {"), 1u);
  EXPECT_EQ(count(code_, "@location(0) local: vec2<f32>"), 1u);
  EXPECT_EQ(count(code_, "const AA: f32 = 1.0;"), 1u);
  EXPECT_EQ(count(code_, "const PI: f32 = 3.14159265358979;"), 1u);
}

TEST_F(ShapeShaderSource, FunctionsAreThoseTheCpuCopyMirrors) {
  std::vector<std::string> names;
  // An "fn " preceded by an identifier character is part of a longer word and is skipped. Each
  // name runs to the first character that cannot be in an identifier. Comparing whole vectors
  // checks the order of definitions as well as that no function is added or missing.
  for (auto at = code_.find("fn "); at != std::string::npos; at = code_.find("fn ", at + 1)) {
    if (at > 0 && ident_char(code_[at - 1])) continue;
    auto end = at + 3;
    while (end < code_.size() && ident_char(code_[end])) ++end;
    names.push_back(code_.substr(at + 3, end - at - 3));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"quad_corner", "vs", "dot2", "sd_round_box", "sd_ellipse",
                                             "sd_capsule", "star_vertex", "sd_star", "arrow_vertices",
                                             "sd_arrow", "sd_heart", "coverage", "shade", "fs"}));
}

}  // namespace
