/*
 * Builds HTTP/1.1 answers as raw wire bytes. FormatHttpDate turns a time into a GMT date string.
 * ControlResponse (a fixed, empty 200 answer) and SurfaceResponse both append that string as their
 * Date header. SurfaceResponse takes its status text from ReasonPhrase and puts the caller's extra
 * header lines just before the head's empty line.
 */
#include "remote/http_response.h"

#include <array>
#include <cstdio>

namespace vexto::remote {

std::string FormatHttpDate(std::time_t when) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // tm starts zeroed, so if gmtime_r fails the fields stay zero and the date reads as Sunday,
  // January, year 1900.
  gmtime_r(&when, &tm);
  std::array<char, 40> buf{};
  // The % 7 and % 12 keep the table indices in range; when = 0 gives "Thu, 01 Jan 1970 00:00:00
  // GMT", 29 characters, well inside the 40-byte buffer.
  std::snprintf(buf.data(), buf.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[static_cast<std::size_t>(tm.tm_wday % 7)], tm.tm_mday,
                kMonths[static_cast<std::size_t>(tm.tm_mon % 12)], tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  // The std::string is built from the buffer up to its terminating NUL.
  return buf.data();
}

std::string ControlResponse(std::time_t now) {
  std::string r =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/html; charset=ISO-8859-1\r\n"
      "Content-Length: 0\r\n"
      "Connection: close\r\n"
      "Date: ";
  r += FormatHttpDate(now);
  r += "\r\n\r\n";
  return r;
}

std::string_view ReasonPhrase(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

std::string SurfaceResponse(int code, std::string_view content_type, std::string_view body,
                            std::time_t now, std::string_view extra_headers, bool head_only) {
  // Codes not listed in ReasonPhrase still go out, with the phrase "Unknown": 418 gives "HTTP/1.1
  // 418 Unknown".
  std::string r = "HTTP/1.1 " + std::to_string(code) + " ";
  r += ReasonPhrase(code);
  r += "\r\nContent-Type: ";
  r += content_type;
  // The length comes from the body even when head_only drops it, so a HEAD answer announces the
  // size of the body a GET would get.
  r += "\r\nContent-Length: " + std::to_string(body.size());
  r += "\r\nCache-Control: no-store\r\nConnection: close\r\nDate: ";
  r += FormatHttpDate(now);
  r += "\r\n";
  // Inserted verbatim, so each extra line must carry its own CRLF, as in "Allow: GET\r\n"; the
  // CRLF added next is the head's empty line.
  r += extra_headers;
  r += "\r\n";
  if (!head_only) r += body;
  return r;
}

}  // namespace vexto::remote
