// File form of the project record; every record below it is read and written by its table
// (record_tables.hpp).

#include "persist/document.hpp"
#include "persist/record_tables.hpp"

namespace pelorin::models {

using records_detail::kProjectTable;
using records_detail::read_table;
using records_detail::write_table;

void write_project_record(JsonWriter& w, const Project& project) {
  write_table(w, kProjectTable, project);
}
ReadResult<Project> read_project_record(const JsonValue& document) {
  return read_table(document, kProjectTable);
}

}  // namespace pelorin::models
