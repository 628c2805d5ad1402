// The shape shader's text agrees with the C++ side: the uniform block's members in the
// order the C++ struct lays them out, the binding, the entry points, and the functions
// that the CPU copy in sdf_reference.hpp mirrors.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string shader_text() {
  std::ifstream in(PELORIN_SOURCE_DIR "/pelorin-compositor/shaders/shape.wgsl");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string without_comments(const std::string& s) {
  return std::regex_replace(s, std::regex("//[^\n]*"), "");
}

std::vector<std::string> all_matches(const std::string& s, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1].str());
  }
  return out;
}

class ShapeShaderSource : public ::testing::Test {
 protected:
  void SetUp() override {
    code_ = without_comments(shader_text());
    ASSERT_FALSE(code_.empty()) << "shape.wgsl not found";
  }
  std::string code_;
};

TEST_F(ShapeShaderSource, UniformBlockMatchesTheCxxLayout) {
  std::smatch m;
  ASSERT_TRUE(std::regex_search(code_, m, std::regex(R"(struct\s+Sdf\s*\{([^}]*)\})")));
  const std::string body = m[1].str();
  EXPECT_EQ(all_matches(body, R"((\w+)\s*:\s*vec4<f32>)"),
            (std::vector<std::string>{"fill", "stroke_color", "linear", "trans_opacity", "geo", "star"}));
  EXPECT_EQ(all_matches(body, R"((\w+)\s*:)").size(), 6u);
  EXPECT_EQ(all_matches(code_, R"(@group\(0\)\s*@binding\(0\)\s*var<uniform>\s*\w+\s*:\s*(\w+))"),
            (std::vector<std::string>{"Sdf"}));
  EXPECT_EQ(all_matches(code_, R"((@binding))").size(), 1u);
}

TEST_F(ShapeShaderSource, EntryPointsAndConstants) {
  EXPECT_TRUE(std::regex_search(code_, std::regex(R"(@vertex\s+fn\s+vs\s*\(\s*@builtin\(vertex_index\))")));
  EXPECT_TRUE(std::regex_search(code_, std::regex(R"(@fragment\s+fn\s+fs\s*\([^)]*\)\s*->\s*@location\(0\)\s*vec4<f32>)")));
  EXPECT_TRUE(std::regex_search(code_, std::regex(R"(@location\(0\)\s*local\s*:\s*vec2<f32>)")));
  EXPECT_TRUE(std::regex_search(code_, std::regex(R"(const\s+AA\s*:\s*f32\s*=\s*1\.0\s*;)")));
  EXPECT_TRUE(std::regex_search(code_, std::regex(R"(const\s+PI\s*:\s*f32\s*=\s*3\.14159265358979\s*;)")));
}

TEST_F(ShapeShaderSource, FunctionsAreThoseTheCpuCopyMirrors) {
  EXPECT_EQ(all_matches(code_, R"(\bfn\s+(\w+))"),
            (std::vector<std::string>{"quad_corner", "vs", "dot2", "sd_round_box", "sd_ellipse", "sd_capsule",
                                      "star_vertex", "sd_star", "arrow_vertices", "sd_arrow", "sd_heart",
                                      "coverage", "shade", "fs"}));
}

}  // namespace
