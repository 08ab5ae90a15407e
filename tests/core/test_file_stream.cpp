// The file layer as the writer of the log and the file system see it:
// sharing with a writer, names beyond ASCII, offsets past 32 bits and the
// system's reasons for a failed read.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "core/error.h"
#include "core/file_stream.h"
#include "core/log_loader.h"
#include "testkit.h"

namespace tessary {
namespace {

using test::LogLine;
using test::TempDir;

// One complete session of three lines: the start time stamps the first two, the end time the last.
std::string Session(std::string_view start, std::string_view address, std::string_view end) {
  return LogLine('^', start, "Session started") +
         LogLine('>', start, "   Address : " + std::string(address)) +
         LogLine('<', end, "Session completed successfully");
}

// The addresses of the log's sessions, as a load shows them.
std::vector<std::string> Addresses(const std::string& path) {
  SessionOffsets offsets;
  CompactTable table(2);
  const LoadResult result = LoadLog(path, offsets, table, test::Clock24());
  // A failed load comes back as a single "error: ..." entry, so the comparison in the calling test
  // fails and prints the reason.
  if (!result.ok()) return {"error: " + std::string(result.error->what())};
  std::vector<std::string> addresses;
  // Column 2 holds the address.
  for (const test::Row& row : test::BodyRows(table)) addresses.push_back(row[2]);
  return addresses;
}

using Addressed = std::vector<std::string>;

TEST(FileStreamSharing, TheWriterAppendsWhileTheLogIsOpen) {
  TempDir dir;
  const std::string log = dir.Write("log", Session("10:00:00", "first", "10:01:00"));
  FileStream reading(log);
  test::LogWriter writer(log);  // throws if the reader keeps writers out
  writer.Append(Session("11:00:00", "second", "11:01:00"));
  // This load opens the log once more while both the reader and the writer still have it open.
  EXPECT_EQ(Addresses(log), (Addressed{"first", "second"}));
  // The stream was opened when the log held one session, so Size has to report the file as it is
  // now, not as it was at opening.
  EXPECT_EQ(reading.Size(), static_cast<std::int64_t>(test::ReadFile(log).size()));
}

TEST(FileStreamSharing, TheLogOpensWhileTheWriterHoldsIt) {
  TempDir dir;
  const std::string log = dir.Write("log", Session("10:00:00", "first", "10:01:00"));
  test::LogWriter writer(log);
  EXPECT_EQ(Addresses(log), (Addressed{"first"}));
  writer.Append(Session("11:00:00", "second", "11:01:00"));
  EXPECT_EQ(Addresses(log), (Addressed{"first", "second"}));
}

// Log rotation must not be blocked by a reader: the open stream goes on reading the same file
// after its name has changed.
TEST(FileStreamSharing, TheLogCanBeRenamedAndDeletedWhileOpen) {
  TempDir dir;
  const std::string log = dir.Write("log", "^abc");
  const std::string moved = dir.path() + "/log.1";
  auto reading = std::make_unique<FileStream>(log);
  std::error_code error;
  // The error_code overloads turn a refusal into a failed expectation with the system's message,
  // where the others would throw.
  std::filesystem::rename(test::PathOf(log), test::PathOf(moved), error);
  EXPECT_FALSE(error) << "rename: " << error.message();
  char bytes[4] = {};
  EXPECT_EQ(reading->ReadAt(0, bytes, 4), 4u);
  EXPECT_EQ(std::string(bytes, 4), "^abc");
  std::filesystem::remove(test::PathOf(moved), error);
  EXPECT_FALSE(error) << "remove: " << error.message();
  // On Windows a deleted file's name can linger until its last handle closes, so the stream is
  // released before the check.
  reading.reset();
  EXPECT_FALSE(std::filesystem::exists(test::PathOf(moved)));
}

TEST(FileStream, OpensNamesBeyondAscii) {
  TempDir dir;
  const struct {
    const char* name;
  } cases[] = {{"журнал.log"}, {"Журнал №2 — копия.log"}, {"日志.log"}};
  for (const auto& c : cases) {
    // The name doubles as the session's address, so the same non-ASCII text is tested both as a
    // path and as log content.
    const std::string log = dir.Write(c.name, Session("10:00:00", c.name, "10:00:30"));
    EXPECT_EQ(Addresses(log), (Addressed{c.name}));
    const std::string missing = dir.path() + "/нет-" + c.name;
    try {
      // The constructor itself must throw; the next line is reached only if it did not. The
      // message has to carry the path unchanged.
      FileStream file(missing);
      ADD_FAILURE() << "opened " << missing;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kCannotOpen) << c.name;
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing) << c.name;
    }
  }
}

TEST(FileStream, ReadsPastFourGibibytes) {
  // Sparse files: only the far bytes are written, and only they are read.
  constexpr std::int64_t k4G = std::int64_t{1} << 32;
  // The first session starts 20 bytes before the mark and so straddles it. An offset cut to 32
  // bits would turn the second case into 1000 and the third into 3, which falls inside the line
  // written at the start of the file.
  const struct {
    const char* name;
    std::int64_t at;
  } cases[] = {
      {"across the 4 GiB mark", k4G - 20},
      {"past the 4 GiB mark", k4G + 1000},
      {"past 8 GiB", 2 * k4G + 3},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string log = dir.path() + "/big.log";
    const std::string session = Session("11:00:00", c.name, "11:30:00");
    test::WriteSparse(log, 0, LogLine('^', "10:00:00", "Session started"));
    test::WriteSparse(log, c.at, session);
    FileStream file(log);
    EXPECT_EQ(file.Size(), c.at + static_cast<std::int64_t>(session.size())) << c.name;
    std::string bytes(session.size(), '\0');
    EXPECT_EQ(file.ReadAt(c.at, bytes.data(), bytes.size()), session.size()) << c.name;
    EXPECT_EQ(bytes, session) << c.name;
    // A second read, two bytes in, shows that the position comes from the argument and not from
    // where the last read ended. It overwrites only the first four bytes of the buffer.
    EXPECT_EQ(file.ReadAt(c.at + 2, bytes.data(), 4), 4u) << c.name;
    EXPECT_EQ(bytes.substr(0, 4), session.substr(2, 4)) << c.name;
  }
}

#if defined(__linux__)
// A well-formed line of UTF-8 with no line break in it.
bool IsOneLineOfUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length. Continuation bytes get 2 here too, but the next
    // check refuses them.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Leads 0x80 to 0xC1 are stray continuation bytes or overlong forms, and those above 0xF4
    // would pass U+10FFFF. The length test refuses a sequence cut off at the end, before the loop
    // below could read past the text.
    if (lead == '\r' || lead == '\n' || (lead >= 0x80 && lead < 0xC2) || lead > 0xF4 ||
        i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

TEST(FileStream, AFailedReadGivesTheSystemsReason) {
  // The process's own memory reads as a file whose unmapped bytes fail
  // with an I/O error: a real failing read, not a stand-in.
  const std::string name = "/proc/self/mem";
  FileStream file(name);
  char bytes[100];
  try {
    file.ReadAt(0, bytes, sizeof bytes);
    ADD_FAILURE() << "the read did not fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kCannotRead);
    EXPECT_EQ(e.subject(), name);
    EXPECT_TRUE(IsOneLineOfUtf8(e.reason())) << e.reason();
    EXPECT_EQ(std::string(e.what()), "Cannot read file " + name + ": " + e.reason());
    EXPECT_EQ(e.reason(), "Input/output error");
  }
}
#endif

#if defined(_WIN32)
// Standard input on Windows through a double of its read call: a pipe
// whose writer closed it says ERROR_BROKEN_PIPE, which is its end, not a
// failure (Wine ends a pipe another way, so only the double shows it).
struct ScriptedRead {
  static inline std::string bytes;
  static inline std::uint32_t last_error = 0;
  static inline std::size_t at = 0;
  static bool Read(std::intptr_t, void* buffer, std::uint32_t count, std::uint32_t& got,
                   std::uint32_t& error) {
    if (at == bytes.size()) {
      got = 0;
      error = last_error;
      return last_error == 0;
    }
    got = static_cast<std::uint32_t>(std::min<std::size_t>(count, bytes.size() - at));
    std::memcpy(buffer, bytes.data() + at, got);
    at += got;
    error = 0;
    return true;
  }
};

TEST(FileStream, StandardInputEndsWhereItsWriterClosedIt) {
  const std::string log = Session("10:00:00", "first", "10:01:00");
  const struct {
    const char* name;
    std::uint32_t error;
    std::string loaded;
  } cases[] = {
      {"a closed pipe is the end", ERROR_BROKEN_PIPE, "first"},
      {"the end of a file", ERROR_HANDLE_EOF, "first"},
      {"a read of no bytes", 0, "first"},
      {"a failed read is no end", ERROR_ACCESS_DENIED, "error"},
  };
  for (const auto& c : cases) {
    ScriptedRead::bytes = log;
    ScriptedRead::at = 0;
    ScriptedRead::last_error = c.error;
    const std::unique_ptr<ForwardFile> in = OpenStandardInput("-", &ScriptedRead::Read);
    SessionOffsets offsets;
    CompactTable table(2);
    const LoadResult result = LoadLog(*in, offsets, table, test::Clock24());
    const std::string got = result.ok() ? std::string(table.Cell(2, 1)) : "error";
    EXPECT_EQ(got, c.loaded) << c.name;
  }
}
#endif

// Bytes in memory read as a file: short at the end, nothing at or past it,
// whatever the count.
TEST(MemoryFile, ReadsShortAtItsEndAndNothingPastIt) {
  MemoryFile file("abcdef");
  const struct {
    FileOffset offset;
    std::size_t count;
    std::string got;
  } cases[] = {{0, 4, "abcd"}, {4, 4, "ef"}, {6, 4, ""}, {7, 4, ""}, {1 << 20, 4, ""}, {-1, 4, ""}};
  for (const auto& c : cases) {
    char buffer[8] = {};
    const std::size_t n = file.ReadAt(c.offset, buffer, c.count);
    EXPECT_EQ(std::string(buffer, n), c.got) << c.offset;
  }
}

}  // namespace
}  // namespace tessary
