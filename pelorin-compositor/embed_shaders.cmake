# Writes OUT: a C++ table of every WGSL file in DIR but the PRELUDE file, keyed by file stem,
# each entry the prelude followed by the file, so that the shaders are constants of the
# program rather than files looked up and put together at run time.
file(GLOB files "${DIR}/*.wgsl")
list(REMOVE_ITEM files "${PRELUDE}")
list(SORT files)
file(READ "${PRELUDE}" prelude)
set(rows "")
foreach(f IN LISTS files)
  get_filename_component(stem "${f}" NAME_WE)
  file(READ "${f}" text)
  string(APPEND rows "    {\"${stem}\", R\"pelorin_wgsl(${prelude}\n${text})pelorin_wgsl\"},\n")
endforeach()
set(content "// Generated from ${DIR}; do not edit.
#include \"shader_sources.hpp\"

#include <array>
#include <utility>

namespace pelorin::compositor {
namespace {
constexpr std::pair<std::string_view, std::string_view> kSources[] = {
${rows}    {\"\", \"\"},
};
}  // namespace

std::optional<std::string_view> shader_source(std::string_view stem) {
  for (const auto& [name, text] : kSources)
    if (!name.empty() && name == stem) return text;
  return std::nullopt;
}

}  // namespace pelorin::compositor
")
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
