#include "web/page_routes.h"

#include "options/command_line.h"
#include "pictures/display_png.h"
#include "web/metrics_text.h"
#include "web/page_assets.h"
#include "web/status_json.h"

namespace ggx::web {

namespace {

WebResponse text(int status, std::string body) {
  return {status, "text/plain; charset=utf-8", std::move(body) + "\n", {}, false};
}

// The value of `name` in a query ("scale=8&x=1"), or nothing.
std::optional<std::string_view> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      return equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
    }
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
  }
  return std::nullopt;
}

WebResponse picture(std::string_view query, const live::StatusBoard& board) {
  int scale = kDefaultPictureScale;
  if (const auto value = queryValue(query, "scale");
      value && !readWholeNumber(*value, 1, kMaxPictureScale, scale)) {
    return text(400, "scale must be a whole number from 1 to " + std::to_string(kMaxPictureScale));
  }
  std::string error;
  const std::vector<std::uint8_t> png = encodeDisplayPng(board.picture().frame, scale, error);
  if (png.empty()) return text(503, "no picture: " + error);
  return {200, "image/png", std::string(png.begin(), png.end()), {}, false};
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& commonHeaders() {
  static const std::vector<std::pair<std::string, std::string>> headers = {
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
  };
  return headers;
}

WebResponse respond(std::string_view method, std::string_view target,
                    const live::StatusBoard& board) {
  if (method != "GET" && method != "HEAD") {
    WebResponse refused = text(405, "this page only shows: GET and HEAD");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  const std::size_t mark = target.find('?');
  const std::string_view path = target.substr(0, mark);
  const std::string_view query =
      mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
  if (path == "/" || path == "/index.html") {
    return {200, "text/html; charset=utf-8", std::string(kPageHtml), {}, false};
  }
  if (path == "/page.css") return {200, "text/css; charset=utf-8", std::string(kPageCss), {}, false};
  if (path == "/page.js") {
    return {200, "text/javascript; charset=utf-8", std::string(kPageJs), {}, false};
  }
  if (path == "/status.json") {
    return {200, "application/json", statusJson(board.status()) + "\n", {}, false};
  }
  if (path == "/metrics") return {200, kMetricsContentType, metricsText(board.status()), {}, false};
  if (path == "/picture.png") return picture(query, board);
  if (path == "/events") return {200, "text/event-stream", {}, {}, true};
  return text(404, "not found");
}

}  // namespace ggx::web
