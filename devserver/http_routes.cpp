/*
 * Turns a method and path into a status and a JSON body. The method is tested first, so a POST to
 * an unknown path gets 405 rather than 404. Paths are compared whole, so "/health/" falls through
 * to the 404. HEAD takes the same branches as GET and its answer carries the body too.
 */
#include "devserver/http_routes.h"

#include <nlohmann/json.hpp>

#include "devserver/handlers.h"

namespace quatrima::devserver {
namespace {

// A short notice in the format the app reads: headings, paragraphs, lists, bold runs.
constexpr const char* kNotice = R"(# Aydınlatma Metni

Bu metin **QUATRIMA geliştirme sunucusunun** örnek aydınlatma metnidir. Geliştirme sunucusu yalnızca bu bilgisayarda çalışır ve uygulamayı denemek için kullanılır.

## İşlenen veriler

- Kullanıcı adı, e-posta adresi ve şifrenin tuzlanmış özeti
- Oda ve arkadaş mesajları (uçtan uca şifreli olanlar sunucuda okunamaz)
- Oturum bilgileri: cihaz açıklaması ve son görülme zamanı

## Saklama

Veriler bellekte ya da sunucuya verilen durum dosyasında tutulur. Durum dosyasını silmek bütün verileri siler.
)";

}  // namespace

HttpAnswer answerHttp(std::string_view method, std::string_view path, std::size_t connections) {
  if (method != "GET" && method != "HEAD") return {405, "application/json", R"({"error":"method_not_allowed"})"};
  if (path == "/health") {
    return {200, "application/json", nlohmann::json{{"status", "ok"}, {"connections", connections}}.dump()};
  }
  if (path == "/kvkk.json") {
    // The version is read from a default-built ServerLimits, so it follows the initializer in
    // handlers.h.
    return {200, "application/json",
            nlohmann::json{{"version", ServerLimits{}.privacyNoticeVersion}, {"text", kNotice}}.dump()};
  }
  return {404, "application/json", R"({"error":"not_found"})"};
}

}  // namespace quatrima::devserver
