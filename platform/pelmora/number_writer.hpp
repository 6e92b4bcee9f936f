#pragma once
// Floating-point numbers written to a text stream as its operator<< writes
// them, several times faster where that is printf's text.
#include <charconv>
#include <cmath>
#include <ios>
#include <locale>
#include <ostream>
#include <system_error>

namespace pelmora {

// Writes numbers to os exactly as `os << v` does. When os has the default
// format (general notation; no showpoint, showpos or uppercase; no width) in
// the classic locale, that is printf's %.<precision>g, which std::to_chars
// makes without the stream's formatting machinery; otherwise, and for values
// that are not finite, the stream writes them itself. The stream's flags,
// precision and locale are read once, when the writer is made.
class number_writer {
 public:
  explicit number_writer(std::ostream& os)
      : os_(os),
        plain_((os.flags() & (std::ios::floatfield | std::ios::showpoint | std::ios::showpos | std::ios::uppercase)) ==
                   0 &&
               os.getloc() == std::locale::classic()),
        precision_(static_cast<int>(os.precision()))
  {}

  void put(double v)
  {
    if (plain_ && os_.width() == 0 && std::isfinite(v)) {
      char text[48];
      const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, precision_);
      if (r.ec == std::errc()) {
        os_.write(text, r.ptr - text);
        return;
      }
    }
    os_ << v;
  }

 private:
  std::ostream& os_;
  bool plain_;
  int precision_;
};

}  // namespace pelmora
