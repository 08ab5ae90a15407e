#include "testkit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/log_layout.h"
#include "core/log_loader.h"

namespace tessary::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessary-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file);
  return file;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TimeSettings Clock24() {
  TimeSettings s;
  s.twelve_hour = false;
  return s;
}

std::vector<Row> BodyRows(const CompactTable& table) {
  std::vector<Row> rows;
  for (std::size_t r = 1; r < table.RowCount(); ++r) {
    Row row;
    for (std::size_t c = 0; c < kColumnCount; ++c) row[c] = table.Cell(c, r);
    rows.push_back(row);
  }
  return rows;
}

Loaded LoadBytes(std::string_view bytes, const TimeSettings& settings) {
  TempDir dir;
  std::string file = dir.Write("test.log", bytes);
  Loaded loaded;
  CompactTable table(2);
  const LoadResult result = LoadLog(file, loaded.offsets, table, settings);
  if (!result.ok()) loaded.error = result.error->what();
  loaded.rows = BodyRows(table);
  return loaded;
}

// The lines below are laid out as the log's writer lays them out.
static_assert(layout::kDateAt == 2 && layout::kTimeAt == layout::kDateAt + layout::kDateLength + 1);

std::string LogLine(char mark, std::string_view time, std::string_view rest, std::string_view eol,
                    std::string_view date) {
  std::string line(1, mark);
  line += ' ';
  line += date;
  line += ' ';
  line += time;
  line += ' ';
  line += rest;
  line += eol;
  return line;
}

}  // namespace tessary::test
