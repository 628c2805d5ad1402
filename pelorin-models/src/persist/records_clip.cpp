// File form of a clip's source: a piece of media or generated content. The clip's other
// records are read and written by their tables (record_tables.hpp).

#include "persist/record_tables.hpp"
#include "persist/records.hpp"

namespace pelorin::models {

using records_detail::kMediaContentTable;
using records_detail::kSourceVariants;
using records_detail::read_table_object_into;
using records_detail::write_struct_variant;

void write_clip_source(JsonWriter& w, const ClipSource& source) {
  if (const ClipSource::Media* media = source.media()) {
    write_struct_variant(w, kSourceVariants[0].word, kMediaContentTable, *media);
    return;
  }
  w.begin_object();
  w.key(kSourceVariants[1].word);
  write_generator(w, *source.generated());
  w.end_object();
}

ReadResult<ClipSource> read_clip_source(const JsonValue& value) {
  auto tagged = read_tagged(value, kSourceVariants);
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  if (tagged->index == 0) {
    ClipSource::Media media;
    auto st = read_table_object_into(*tagged->content, kMediaContentTable, media, "struct variant");
    if (!st) return std::unexpected(std::move(st.error()));
    return ClipSource{std::move(media)};
  }
  auto generator = read_generator(*tagged->content);
  if (!generator) return std::unexpected(std::move(generator.error()));
  // Built in place: GCC 12 warns falsely about a variant moved in from a temporary.
  ReadResult<ClipSource> source{std::in_place};
  source->value.emplace<ClipSource::Generated>().generator = std::move(*generator);
  return source;
}

}  // namespace pelorin::models
