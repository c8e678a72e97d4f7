/*
 * Rewrites an HTTP request head, byte by byte, into the form Boost.Beast accepts. Feed counts each
 * head byte against the limit and routes it. Until the first LF, bytes collect in request_line_,
 * which EndRequestLine trims, corrects for version and emits with CRLF. After that, HeaderByte
 * streams header bytes straight to out and turns a bare LF into CRLF. The head's empty line
 * switches the state to kBody, and from then on Feed appends the data unchanged.
 */
#include "remote/request_head.h"

namespace vexto::remote {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "... HTTP/d.d" with a version other than 1.0 and 1.1 becomes HTTP/1.0 (below 1.1) or 1.1.
void ReadVersionAsBeastDoes(std::string& line) {
  const std::size_t n = line.size();
  // Only an exact 9-character tail " HTTP/d.d" is touched; any other request line passes as it is.
  if (n < 9 || line[n - 9] != ' ' || line.compare(n - 8, 5, "HTTP/") != 0) return;
  if (!IsDigit(line[n - 3]) || line[n - 2] != '.' || !IsDigit(line[n - 1])) return;
  // "HTTP/2.0" gives 20 and becomes "HTTP/1.1"; "HTTP/0.9" gives 9 and becomes "HTTP/1.0".
  const int version = (line[n - 3] - '0') * 10 + (line[n - 1] - '0');
  if (version == 10 || version == 11) return;
  line[n - 3] = '1';
  line[n - 1] = version < 11 ? '0' : '1';
}

}  // namespace

RequestHeadNormaliser::State RequestHeadNormaliser::Feed(std::string_view data, std::string& out) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (state_ == State::kBody) {
      // The rest of this chunk goes out in one append and is not counted in head_bytes_.
      out.append(data.substr(i));
      break;
    }
    if (state_ == State::kTooLarge) break;
    // Each byte is counted, the CRs and skipped empty lines included; past the limit the held
    // request line is freed.
    if (++head_bytes_ > max_head_bytes_) {
      state_ = State::kTooLarge;
      request_line_.clear();
      request_line_.shrink_to_fit();
      break;
    }
    const char c = data[i];
    if (request_line_done_) {
      HeaderByte(c, out);
    } else if (c == '\n') {
      EndRequestLine(out);
    } else {
      request_line_ += c;
    }
  }
  return state_;
}

void RequestHeadNormaliser::EndRequestLine(std::string& out) {
  if (!request_line_.empty() && request_line_.back() == '\r') request_line_.pop_back();
  // Such a line is dropped, but its bytes were already counted in Feed.
  if (request_line_.empty()) return;  // an empty line before the request line
  ReadVersionAsBeastDoes(request_line_);
  out += request_line_;
  out += "\r\n";
  request_line_done_ = true;
  request_line_.clear();
  request_line_.shrink_to_fit();
}

void RequestHeadNormaliser::HeaderByte(char c, std::string& out) {
  if (pending_cr_) {
    pending_cr_ = false;
    if (c != '\n') {
      out += '\r';  // a CR inside a line: Beast refuses it
      ++line_bytes_;
    }
  }
  if (c == '\r') {
    pending_cr_ = true;
    return;
  }
  if (c != '\n') {
    out += c;
    ++line_bytes_;
    return;
  }
  out += "\r\n";
  // A zero count means the line held only CRLF or LF, which is the end of the head.
  if (line_bytes_ == 0) state_ = State::kBody;  // the head's empty line
  line_bytes_ = 0;
}

}  // namespace vexto::remote
