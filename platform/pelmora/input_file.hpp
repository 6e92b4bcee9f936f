#pragma once
// Input files that are read to their end must be regular files: a device or
// a pipe (such as /dev/zero) may never end, and reading it would grow memory
// without bound, and no count in it can be checked against its size.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/pelmora/output_file.hpp"

namespace pelmora {

// The most bytes a reader takes from an input of unknown size (a named
// pipe) before it gives up: far above any mesh the programs can process in
// memory, and low enough that reading it stays within a machine's memory.
constexpr std::uint64_t pipe_input_limit = std::uint64_t(1) << 30;
constexpr const char* pipe_input_limit_text = "1 GiB";
// The most bytes of numbers a reader keeps from a pipe: a number takes more
// room stored than its shortest text ("0 " is 2 bytes, a double 8), so the
// byte limit alone would let a pipe of short numbers take several GiB.
constexpr std::uint64_t pipe_numbers_limit = std::uint64_t(256) << 20;
constexpr const char* pipe_numbers_limit_text = "256 MiB";

// Length of the UTF-8 byte-order mark that some editors put before a text
// file's first line ("\xEF\xBB\xBF"), 0 when [b, e) does not start with one.
// The readers step over it, so that the first line reads as its text.
inline std::size_t utf8_bom_length(const char* b, const char* e)
{
  return e - b >= 3 && b[0] == '\xEF' && b[1] == '\xBB' && b[2] == '\xBF' ? 3 : 0;
}

// Steps a stream at its start over a UTF-8 byte-order mark, looking at one
// byte at a time (no seek back, so a pipe loses nothing). A stream that
// starts with part of the mark only is no text the readers take anyway.
inline void skip_utf8_bom(std::streambuf* buf)
{
  for (const char c : {'\xEF', '\xBB', '\xBF'}) {
    if (buf->sgetc() != std::char_traits<char>::to_int_type(c)) return;
    buf->sbumpc();
  }
}

// False, after one line naming the file, when the path exists and is not a
// regular file (or a link to one); with allow_pipe a named pipe is accepted
// too, for readers that bound what they take from it (pipe_input_limit) and
// check every count against what they have read. A
// path that does not exist is left to the reader's own open failure. The
// path is recorded as an input of the run, which no output may replace.
inline bool regular_input(const std::string& path, const char* reader, bool allow_pipe = false)
{
  note_input(path);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return true;
  if (allow_pipe && std::filesystem::is_fifo(status)) return true;
  std::cerr << "# [ ERROR: " << reader << " ] not a regular file (a device, pipe or folder): " << path << std::endl;
  return false;
}

}  // namespace pelmora
