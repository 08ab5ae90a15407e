/*
 * Gives the tests temporary files, a stand-alone log writer, an in-memory log and ways to load any
 * of them into a Loaded. Names travel as UTF-8 strings and pass through PathOf where
 * std::filesystem or the wide Windows calls need them. LoadBytes goes through a real file in a
 * TempDir, while LoadFile takes any LogFile, such as a ScriptedFile; both call LoadLog and copy
 * the rows out with BodyRows. ScriptedFile keeps its bytes, read count and planned faults under
 * one mutex, so a test can change the log while another thread reads it.
 */
#include "testkit.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/log_layout.h"
#include "core/log_loader.h"

namespace tessary::test {

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "tessary-test-" << std::hex << random() << random();
    const std::filesystem::path dir = base / name.str();
    // create_directory returns false when the name is already taken, which leads to another try
    // with a new name. Other errors, such as a missing base folder, throw from here at once, so
    // the attempts only serve name clashes.
    if (std::filesystem::create_directory(dir)) {
      // The generic form has forward slashes on Windows too, so Write can join names with "/".
      const std::u8string utf8 = dir.generic_u8string();
      path_.assign(utf8.begin(), utf8.end());
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports failure without a filesystem exception, which must not leave a
  // destructor. A file that cannot be removed stays behind silently.
  std::filesystem::remove_all(PathOf(path_), ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::string file = path_ + "/" + name;
  std::ofstream out(PathOf(file), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file);
  return file;
}

// Binary mode keeps CR LF as it is. A file that cannot be opened gives an empty string, the same
// as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::filesystem::path PathOf(const std::string& utf8) {
  // The char8_t string tells the path that its bytes are UTF-8; a plain std::string would be read
  // in the system code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32
namespace {

// Backslashes are special to the parser only before a quote, so a run of them is counted and
// written once the next character is known. Quotes go around every argument, which keeps blanks
// and empty arguments whole.
std::wstring QuotedArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Before a quote the run is doubled and one more added to escape the quote: one backslash and
    // a quote become three backslashes and a quote. Before other characters the run stays as it
    // is.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring command = QuotedArgument(PathOf(program).wstring());
  // PathOf serves here as the UTF-8 to UTF-16 conversion, also for arguments that are not paths.
  for (const std::string& a : args) command += L" " + QuotedArgument(PathOf(a).wstring());
  return command;
}
#endif

#ifdef _WIN32

namespace {

HANDLE OpenForWriting(const std::string& path, DWORD disposition, bool shared = true) {
  return CreateFileW(PathOf(path).c_str(), GENERIC_WRITE,
                     shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, std::int64_t offset, std::string_view bytes) {
  // The handle is opened without FILE_FLAG_OVERLAPPED, so this structure only carries the position
  // and the write is finished before it goes out of scope. Offset 0x1'0000'0005 splits into Offset
  // 5 and OffsetHigh 1.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFF'FFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD wrote = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, &at) &&
         wrote == bytes.size();
}

}  // namespace

void WriteSparse(const std::string& path, std::int64_t offset, std::string_view bytes) {
  HANDLE file = OpenForWriting(path, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  // Without this NTFS writes out every byte of the gap.
  DWORD ignored = 0;
  // The result is ignored: where sparse files are not supported the write still gives the same
  // content, only with the gap stored.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  const bool ok = WriteAll(file, offset, bytes);
  // Closed before the throw, so a failed write leaves no handle that would block later opens or
  // the removal of the folder.
  CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

LogWriter::LogWriter(const std::string& path, bool shared)
    : handle_(reinterpret_cast<std::intptr_t>(OpenForWriting(path, OPEN_EXISTING, shared))) {
  // A throwing constructor runs no destructor, so CloseHandle never sees the invalid handle.
  if (reinterpret_cast<HANDLE>(handle_) == INVALID_HANDLE_VALUE)
    throw std::runtime_error("the writer cannot open " + path);
}

LogWriter::~LogWriter() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

NamedPipe::NamedPipe() {
  std::random_device random;
  path_ = "\\\\.\\pipe\\tessary-test-" + std::to_string(random());
  // One instance, outbound only. The class writes nothing to it, so a client that opens it finds
  // no data.
  handle_ = reinterpret_cast<std::intptr_t>(CreateNamedPipeW(
      PathOf(path_).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr));
  if (reinterpret_cast<HANDLE>(handle_) == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot make the pipe " + path_);
}

NamedPipe::~NamedPipe() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

// Share mode 0 conflicts with handles that others hold for reading or writing. A missing file also
// gives false, so the file must exist for the answer to mean anything.
bool OpensAlone(const std::string& path) {
  HANDLE alone = CreateFileW(PathOf(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (alone == INVALID_HANDLE_VALUE) return false;
  CloseHandle(alone);
  return true;
}

void LogWriter::Append(std::string_view bytes) {
  LARGE_INTEGER end{};
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  // The end is looked up for each append, so the bytes land after whatever the file holds by then.
  // The POSIX writer gets this from O_APPEND.
  if (!GetFileSizeEx(file, &end) || !WriteAll(file, end.QuadPart, bytes))
    throw std::runtime_error("the writer cannot append");
}

#else

void WriteSparse(const std::string& path, std::int64_t offset, std::string_view bytes) {
  // There is no O_TRUNC, so an existing file keeps its other bytes; pwrite past the end leaves the
  // gap as a hole that reads as zeros.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  const bool ok =
      ::pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

LogWriter::LogWriter(const std::string& path, bool)
    : handle_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {
  if (handle_ < 0) throw std::runtime_error("the writer cannot open " + path);
}

LogWriter::~LogWriter() { ::close(static_cast<int>(handle_)); }

void LogWriter::Append(std::string_view bytes) {
  if (::write(static_cast<int>(handle_), bytes.data(), bytes.size()) !=
      static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("the writer cannot append");
}

#endif

TimeSettings Clock24() {
  TimeSettings s;
  s.twelve_hour = false;
  return s;
}

std::vector<Row> BodyRows(const CompactTable& table) {
  std::vector<Row> rows;
  // Row 0 is the header, so a table with only that row gives an empty result.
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
  // Rows are taken after a failed load too, so a test can check what the table held when the error
  // came. They are copies and outlive the table and the folder.
  loaded.rows = BodyRows(table);
  return loaded;
}

ScriptedFile::ScriptedFile(std::string bytes, std::string name)
    : bytes_(std::move(bytes)), name_(std::move(name)) {}

void ScriptedFile::ShrinkAfter(int reads, std::size_t length) {
  std::lock_guard lock(mutex_);
  // Counted from the reads already made: after 3 reads, ShrinkAfter(2, n) stores 5, reads 4 and 5
  // see the full log and the sixth cuts it. Until that read Size() still tells the old length.
  shrink_after_ = reads_ + reads;
  shrink_to_ = length;
}

void ScriptedFile::FailAt(FileOffset offset, int spared) {
  std::lock_guard lock(mutex_);
  fail_at_ = offset;
  spared_ = spared;
}

void ScriptedFile::Append(std::string_view more) {
  std::lock_guard lock(mutex_);
  bytes_ += more;
}

void ScriptedFile::Replace(std::string bytes) {
  std::lock_guard lock(mutex_);
  bytes_ = std::move(bytes);
  // The changed identity is what tells this from Rewrite, which swaps the bytes and leaves it
  // alone.
  ++identity_.file;
}

void ScriptedFile::Rewrite(std::string bytes) {
  std::lock_guard lock(mutex_);
  bytes_ = std::move(bytes);
}

int ScriptedFile::Reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

std::size_t ScriptedFile::ReadAt(FileOffset offset, void* buffer, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (!seekable_ && offset != position_) throw std::logic_error("a forward file read out of order");
  // The range test comes first, so only reads that ask for the byte use up spared_. With
  // FailAt(100, 1), a read of 100 bytes at 0 misses it, the first read of 101 bytes passes and
  // later ones fail. The initial fail_at_ of -1 lies in no range.
  if (fail_at_ >= offset && fail_at_ < offset + static_cast<FileOffset>(count) && spared_-- <= 0)
    throw Error::CannotRead(name_, "Input/output error");
  // Stays in force once reached: bytes appended beyond shrink_to_ are cut off again at the next
  // read.
  if (shrink_after_ >= 0 && reads_ >= shrink_after_ && bytes_.size() > shrink_to_)
    bytes_.resize(shrink_to_);
  // Counted after the fault check, so a read that throws is not in Reads(), while one at the end
  // of the log is.
  ++reads_;
  const auto at = static_cast<std::size_t>(offset);
  if (at >= bytes_.size()) return 0;
  const std::size_t got = std::min(count, bytes_.size() - at);
  std::memcpy(buffer, bytes_.data() + at, got);
  // Moves by the bytes delivered, not those asked for, so after a short read the next one must
  // start where the data stopped.
  if (!seekable_) position_ = offset + static_cast<FileOffset>(got);
  return got;
}

FileOffset ScriptedFile::Size() const {
  std::lock_guard lock(mutex_);
  // A file that is not seekable has no known size, told as -1, and Identity() likewise gives a
  // default value.
  return seekable_ ? static_cast<FileOffset>(bytes_.size()) : -1;
}

FileIdentity ScriptedFile::Identity() const {
  std::lock_guard lock(mutex_);
  return seekable_ ? identity_ : FileIdentity{};
}

Loaded LoadFile(LogFile& file, const LoadOptions& options, const TimeSettings& settings,
                LoadMemo* memo, CompactTable* table, SessionOffsets* offsets) {
  CompactTable own_table(2);
  SessionOffsets own_offsets;
  if (table == nullptr) table = &own_table;
  if (offsets == nullptr) offsets = &own_offsets;
  // The memo must be given the same index that LoadLog fills below, so this waits until a null
  // `offsets` has been replaced.
  if (memo != nullptr) memo->KeepIndex(*offsets);
  Loaded loaded;
  const LoadResult result = LoadLog(file, *offsets, *table, settings, options, memo);
  if (!result.ok()) loaded.error = result.error->what();
  loaded.offsets = *offsets;
  loaded.rows = BodyRows(*table);
  return loaded;
}

// The lines below are laid out as the log's writer lays them out.
static_assert(layout::kDateAt == 2 && layout::kTimeAt == layout::kDateAt + layout::kDateLength + 1);

std::string LogLine(char mark, std::string_view time, std::string_view rest, std::string_view eol,
                    std::string_view date) {
  // The mark and blank take 0 and 1, so an 11-character date fills 2 to 12 and the time starts at
  // 14. Nothing checks the lengths: a shorter date or time shifts all that follows, which suits
  // tests of malformed lines.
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

std::string RandomLog(std::mt19937& random) {
  // Fragments such as "Sess" or a lone "^" can join with their neighbours or break a line off. The
  // NUL is built by count because a literal would end at it and give an empty string.
  static const std::string kPieces[] = {
      "^",
      "^ 05 Mar 2002 10:00:00 Session started\r\n",
      "   Address : 10.0.0.1\r\n",
      "> 05 Mar 2002 10:00:02    Address : node\r\n",
      "< 05 Mar 2002 10:01:00 ",
      "Session completed successfully",
      "Session aborted",
      "\r\n",
      "\n",
      "\n\n",
      std::string(1, '\0'),
      "Sess",
      "   Addr",
      "text ",
      "23:59:59",
      "< 05 Mar 2002 00:00:30 Session aborted\r\n",
      std::string(150, 'q'),
      "S",
      "A",
      "  ",
  };
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> count(0, 120);
  std::string log;
  // The number of pieces is drawn once, before the pieces; 0 gives an empty log. The caller's
  // generator advances with each draw, so successive calls give different logs.
  for (int n = count(random); n > 0; --n) log += kPieces[piece(random)];
  return log;
}

}  // namespace tessary::test
