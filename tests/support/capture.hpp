#pragma once
// Capturing what code writes to the standard output and error streams, for
// tests (to check messages) and benchmarks (to keep the console quiet or read
// the figures a run prints). Captures at the file-descriptor level, so C++
// streams, C stdio and libraries writing to descriptors 1 and 2 are all caught.
// Header-only: benchmarks use it without the test support library.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/pelmora/counted_warnings.hpp"

namespace tess_test {

// Redirects descriptors 1 and 2 into temporary files while it lives (or until
// stop()); out() and err() then hold what was written.
class output_capture {
 public:
  output_capture() : out_(fd_capture(1)), err_(fd_capture(2)) {}
  ~output_capture() { stop(); }
  output_capture(const output_capture&) = delete;
  output_capture& operator=(const output_capture&) = delete;

  // Restores the streams; the captured text stays available.
  void stop()
  {
    if (stopped_) return;
    stopped_ = true;
    flush_all();
    out_.restore(out_text_);
    err_.restore(err_text_);
  }
  const std::string& out()
  {
    stop();
    return out_text_;
  }
  const std::string& err()
  {
    stop();
    return err_text_;
  }

 private:
  static void flush_all()
  {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
  }

  struct fd_capture {
    int fd, saved;
    std::FILE* file;
    explicit fd_capture(int which) : fd(which), saved(-1), file(std::tmpfile())
    {
      flush_all();
      if (!file) throw std::runtime_error("output_capture: no temporary file");
      saved = dup(fd);
      if (saved < 0 || dup2(fileno(file), fd) < 0) throw std::runtime_error("output_capture: cannot redirect");
    }
    void restore(std::string& text)
    {
      dup2(saved, fd);
      close(saved);
      std::rewind(file);
      char buf[4096];
      size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
      std::fclose(file);
    }
  };

  fd_capture out_, err_;
  bool stopped_ = false;
  std::string out_text_, err_text_;
};

// A run's status (0 for a function returning nothing) and both streams.
struct captured {
  int code = -1;
  std::string out, err;
};

// Calls fn() with both streams captured into c (code: fn's result when it is
// an integer, else 0) and returns fn's result.
template <typename Fn>
auto capture(Fn&& fn, captured& c)
{
  using result = std::invoke_result_t<Fn>;
  output_capture cap;
  c.code = 0;
  if constexpr (std::is_void_v<result>) {
    std::forward<Fn>(fn)();
    c.out = cap.out();
    c.err = cap.err();
  } else {
    result r = std::forward<Fn>(fn)();
    if constexpr (std::is_integral_v<result>) c.code = static_cast<int>(r);
    c.out = cap.out();
    c.err = cap.err();
    return r;
  }
}

// Calls fn() with both streams captured.
template <typename Fn>
captured capture(Fn&& fn)
{
  captured c;
  capture(std::forward<Fn>(fn), c);
  return c;
}

// The counted warnings the code under test has noted since the last flush,
// as the end of a run prints them; forgets them.
inline std::string flushed_warnings()
{
  std::ostringstream out;
  pelmora::run_warnings().flush(out);
  return out.str();
}

}  // namespace tess_test
