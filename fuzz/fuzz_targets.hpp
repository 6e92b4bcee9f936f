#pragma once
// Fuzz targets of the file readers. Each target writes the fuzzer's bytes to
// a scratch file and runs one reader on it through its public function; mesh
// targets also build the half-edge mesh from what was read. What a reader
// reports as success is checked for consistency, and an inconsistency aborts
// (the fuzzer reports it as a crash).
//
// The same table drives the libFuzzer programs (fuzz_main.cpp, built only
// with TESSALINE_FUZZ) and the regression replay test (normal build).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolv::fuzz {

struct target {
  const char* name;    // e.g. "off"; also the folder of its regression inputs
  const char* suffix;  // scratch file suffix (the mesh reader dispatches on it)
  void (*run)(const std::string& path);
};

// Every target, in a fixed order.
const std::vector<target>& targets();

// The target of that name, or nullptr.
const target* find_target(const std::string& name);

// Writes data to this process's scratch file for t and runs t on it.
void run_on_bytes(const target& t, const std::uint8_t* data, std::size_t size);

// Sends the readers' progress and error lines to nowhere (the fuzzers run
// millions of inputs); sanitizer and fuzzer reports still reach stderr.
void silence_reader_output();

}  // namespace tolv::fuzz
