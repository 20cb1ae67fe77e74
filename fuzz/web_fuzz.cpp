// The status page's answers to any request line and any source name: every
// answer is one the page gives (200, 400, 404, 405), only /events streams,
// and the JSON that carries a stranger's name is printable ASCII that reads
// back to that name.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "web/page_routes.h"
#include "web/status_json.h"

using ggx::fuzz::check;

namespace {

// True when `text` is UTF-8 as JSON may carry it unchanged.
bool validUtf8(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The method is picked by the first byte; the target runs to the first line
  // end, and what follows is a source's name.
  if (size == 0) return 0;
  static constexpr const char* kMethods[] = {"GET", "HEAD", "POST", "OPTIONS"};
  const std::string_view method = kMethods[data[0] % 4];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t end = rest.find('\n');
  const std::string_view target = rest.substr(0, end);
  const std::string_view name =
      end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);

  static const ggx::live::StatusBoard board;
  const ggx::web::WebResponse response = ggx::web::respond(method, target, board);
  const int status = response.status;
  check(status == 200 || status == 400 || status == 404 || status == 405,
        "an answer the page gives");
  check(!response.eventStream || target.substr(0, target.find('?')) == "/events",
        "only /events streams");
  check((status == 405) == (method != "GET" && method != "HEAD"), "only GET and HEAD are served");

  ggx::live::LiveStatus withName;
  withName.sources.push_back({ggx::live::Protocol::E131, std::string(name), "10.0.0.1", 100, {1},
                             false, 0});
  const std::string json = ggx::web::statusJson(withName);
  for (const char c : json) check(c >= 0x20 && c < 0x7f, "printable ASCII only");
  const auto document = nlohmann::json::parse(json);
  if (validUtf8(name)) {
    check(document["sources"][0]["name"] == std::string(name), "the name reads back as sent");
  }
  return 0;
}
