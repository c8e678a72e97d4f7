// The answers of the HTTP control, as bytes on the wire. Qt-free.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace vexto::remote {

// An HTTP date (IMF-fixdate, always English names, GMT): "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::time_t when);

// "HTTP/1.1 200 OK", Content-Type "text/html; charset=ISO-8859-1", Content-Length 0,
// Connection "close", Date, an empty line and no body. The same for every method, HEAD included:
// the answer of the legacy paths and of every path the control surface does not know.
std::string ControlResponse(std::time_t now);

// An answer of the control surface: "HTTP/1.1 <code> <reason phrase>", Content-Type,
// Content-Length, Cache-Control "no-store", Connection "close", Date, the extra header lines
// (each ending in CRLF), an empty line and the body (left out for a HEAD request).
std::string SurfaceResponse(int code, std::string_view content_type, std::string_view body,
                            std::time_t now, std::string_view extra_headers = {},
                            bool head_only = false);

// The reason phrase of the codes the control surface gives ("OK", "Bad Request", ...).
std::string_view ReasonPhrase(int code);

}  // namespace vexto::remote
