// The request head in the forms the control endpoint has always read, brought to the form
// Boost.Beast reads. Button boxes and `printf ... | nc` scripts written for the console send
// - lines ended by a bare LF as well as by CRLF,
// - empty lines before the request line,
// - any version "HTTP/d.d" (0.9, 2.0...).
// Beast takes CRLF only and HTTP/1.0 or 1.1, so the server passes every byte of a request
// through this normaliser before Beast parses it: a bare LF in the head becomes CRLF, empty lines
// before the request line are skipped, a version other than 1.0 or 1.1 is read as HTTP/1.0
// (below 1.1) or HTTP/1.1 (the answers do not depend on it). Every other byte of the head goes
// through as it is, for Beast to judge; the bytes after the head's empty line (the body) pass
// unchanged.
//
// Bounds: the head may take at most max_head_bytes of the client's bytes (skipped empty lines
// included); past that Feed answers kTooLarge and takes nothing more. Only the request line is
// held back until its end (at most max_head_bytes); the rest is passed on as it comes.
//
// Qt-free, no exceptions for any input bytes. One object per request, one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexto::remote {

class RequestHeadNormaliser {
 public:
  enum class State { kHead, kBody, kTooLarge };

  explicit RequestHeadNormaliser(std::size_t max_head_bytes) : max_head_bytes_(max_head_bytes) {}

  // Takes the next bytes of the request and appends their normalised form to out. In kBody
  // every byte is appended as it is; in kTooLarge nothing is. Returns the state afterwards.
  State Feed(std::string_view data, std::string& out);

  State state() const { return state_; }
  // The client's bytes the head took (its empty line included); final once state() is kBody.
  std::size_t head_bytes() const { return head_bytes_; }

 private:
  void EndRequestLine(std::string& out);
  void HeaderByte(char c, std::string& out);

  const std::size_t max_head_bytes_;
  State state_ = State::kHead;
  bool request_line_done_ = false;
  std::string request_line_;    // held until its LF
  bool pending_cr_ = false;     // a CR in a header line, waiting to see whether an LF follows
  std::size_t line_bytes_ = 0;  // bytes of the current header line, its CR and LF not counted
  std::size_t head_bytes_ = 0;
};

}  // namespace vexto::remote
