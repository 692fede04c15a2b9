/*
 * Replaces secrets in JSON and in free text with a fixed marker, so that events and log files can
 * be kept or handed out without them. There are two ways in. redactDetails copies an event's
 * details and judges only the keys, by the narrower isSensitiveKey, leaving other texts as they
 * are. redactLogText takes a file's text, parses it whole or line by line, judges keys by the
 * wider isSecretName and sends the remaining strings through redactFreeText, which runs the URL
 * pass before the named-value pass. No state is kept between calls, and the input is never
 * changed.
 */
#include "app/services/diagnostics/redaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "app/models/ascii_case.h"

namespace quatrima::diagnostics {
namespace {

// Matched as substrings of the lower-cased key, so entries must be lower case themselves: one with
// a capital letter would never match.
constexpr std::array<std::string_view, 8> kSensitiveParts = {
    "password", "parola", "token", "secret", "session", "authorization", "messagecontent", "messagebody"};

// A copy of a JSON tree with every value under a key `secret` names replaced, and every text
// passed through `text` (the same text when there is nothing more to do).
template <class Json, class SecretKey, class Text>
Json redactTree(const Json& value, std::string_view key, const SecretKey& secret, const Text& text) {
  // Checked before the type, so a whole object or array under a secret key collapses into one
  // marker string. The empty key stands for the root, which has no name to judge.
  if (!key.empty() && secret(key)) return kRedacted;
  if (value.is_object()) {
    Json copy = Json::object();
    for (const auto& [childKey, childValue] : value.items()) copy[childKey] = redactTree(childValue, childKey, secret, text);
    return copy;
  }
  if (value.is_array()) {
    Json copy = Json::array();
    // Elements have no key of their own, so they inherit the array's.
    for (const auto& element : value) copy.push_back(redactTree(element, key, secret, text));
    return copy;
  }
  if (value.is_string()) return text(value.template get_ref<const std::string&>());
  return value;
}

nlohmann::json redactValue(const nlohmann::json& value, std::string_view key) {
  return redactTree(value, key, isSensitiveKey, [](const std::string& text) { return text; });
}

// The cast matters: std::isalnum is undefined for negative values, which the bytes of non-ASCII
// text can be where char is signed.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Names whose value is a secret when written as "name=value" or "name: value" in free text. Wider
// than the detail keys: libraries write "credential", "apiKey" or a bare "key".
bool isSecretName(std::string_view name) {
  if (isSensitiveKey(name)) return true;
  const std::string lower = asciiLower(name);
  static constexpr std::array<std::string_view, 4> kParts = {"passwd", "credential", "ticket", "cookie"};
  for (std::string_view part : kParts) {
    if (lower.find(part) != std::string::npos) return true;
  }
  // These are compared whole because they are too short for a substring test: "key" would
  // otherwise also hide the values of "keyboard" or "reportKey".
  static constexpr std::array<std::string_view, 3> kExact = {"key", "pass", "pwd"};
  for (std::string_view exact : kExact) {
    if (lower == exact) return true;
  }
  static constexpr std::array<std::string_view, 5> kKeyEnds = {"apikey", "api_key", "privatekey", "private_key",
                                                               "accesskey"};
  for (std::string_view end : kKeyEnds) {
    if (lower.ends_with(end)) return true;
  }
  return false;
}

// Where a URL's text ends: at white space, a quote or an angle bracket.
bool endsUrl(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>'; }

// Relay addresses are written without "//" ("turn:user:pass@host:3478"): what stands between
// the scheme and the "@" is a credential.
std::string redactRelayCredentials(const std::string& text) {
  std::string out;
  size_t copied = 0;
  // Schemes are searched in the lower-cased copy but cut from the original, so the offsets must
  // mean the same in both; asciiLower has to keep the length.
  const std::string lower = asciiLower(text);
  size_t at = 0;
  while (at < lower.size()) {
    size_t found = std::string::npos;
    size_t schemeLength = 0;
    for (std::string_view scheme : {std::string_view("turns:"), std::string_view("turn:"), std::string_view("stun:")}) {
      const size_t candidate = lower.find(scheme, at);
      // Picks the earliest of the three schemes. npos is the largest size_t, so the first hit
      // always wins against it and a miss never does.
      if (candidate < found) {
        found = candidate;
        schemeLength = scheme.size();
      }
    }
    if (found == std::string::npos) break;
    const size_t start = found + schemeLength;
    size_t end = start;
    while (end < text.size() && !endsUrl(text[end]) && text[end] != '@') ++end;
    // Needs an "@" within the same word and something before it. The "//" form is left out because
    // redactUrls has already handled it. In "turn:user:pass@host:3478" start is 5 and end is 14,
    // which gives "turn:[REDACTED]@host:3478".
    if (end < text.size() && text[end] == '@' && end > start && text.compare(start, 2, "//") != 0) {
      out.append(text, copied, start - copied);
      out.append(kRedacted);
      copied = end;
    }
    at = std::max(end, start);
  }
  out.append(text, copied);
  return out;
}

// "user:pass@" of every URI's authority, and the query of a URL that carries a ticket.
std::string redactUrls(std::string_view text) {
  std::string out;
  // Everything before this index has been written to the output or replaced. Each replacement
  // copies the text from here up to the secret, adds the marker and moves the index past the
  // secret, so cuts must be made from left to right.
  size_t copied = 0;
  size_t search = 0;
  while (true) {
    const size_t marker = text.find("://", search);
    if (marker == std::string_view::npos) break;
    const size_t authorityStart = marker + 3;
    size_t authorityEnd = authorityStart;
    while (authorityEnd < text.size() && !endsUrl(text[authorityEnd]) && text[authorityEnd] != '/' &&
           text[authorityEnd] != '?' && text[authorityEnd] != '#') {
      ++authorityEnd;
    }
    const std::string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);
    // The last "@" counts, so a password that contains one is still covered in full. The "@"
    // itself stays, as does the host after it.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos && at > 0) {
      out.append(text.substr(copied, authorityStart - copied));
      out.append(kRedacted);
      copied = authorityStart + at;
    }
    size_t urlEnd = authorityEnd;
    while (urlEnd < text.size() && !endsUrl(text[urlEnd])) ++urlEnd;
    const std::string_view rest = text.substr(authorityEnd, urlEnd - authorityEnd);
    const size_t question = rest.find('?');
    if (question != std::string_view::npos) {
      const size_t queryStart = authorityEnd + question + 1;
      size_t queryEnd = text.find('#', queryStart);
      if (queryEnd == std::string_view::npos || queryEnd > urlEnd) queryEnd = urlEnd;
      const std::string query = asciiLower(text.substr(queryStart, queryEnd - queryStart));
      if (query.find("ticket") != std::string::npos && queryEnd > queryStart) {
        out.append(text.substr(copied, queryStart - copied));
        out.append(kRedacted);
        copied = queryEnd;
      }
    }
    search = std::max(urlEnd, authorityStart);
  }
  out.append(text.substr(copied));
  // The relay pass runs over the finished result, so it sees the markers already in place of the
  // URL credentials.
  return redactRelayCredentials(out);
}

// The value after every secret's name and a ":" or "=".
std::string redactNamedValues(std::string_view text) {
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < text.size()) {
    // Starts only at the first character of a name, so that the name is judged whole and not by
    // its tail.
    if (!isNameChar(text[i]) || (i > 0 && isNameChar(text[i - 1]))) {
      ++i;
      continue;
    }
    size_t nameEnd = i;
    while (nameEnd < text.size() && isNameChar(text[nameEnd])) ++nameEnd;
    const std::string_view name = text.substr(i, nameEnd - i);
    size_t p = nameEnd;
    // Steps over the closing quote of a JSON-style key, as in "apiKey":"abc", to reach the colon.
    if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
    while (p < text.size() && isSpace(text[p])) ++p;
    if (p >= text.size() || (text[p] != ':' && text[p] != '=') || !isSecretName(name)) {
      i = nameEnd;
      continue;
    }
    ++p;
    while (p < text.size() && isSpace(text[p])) ++p;
    char quote = 0;
    if (p < text.size() && (text[p] == '"' || text[p] == '\'')) quote = text[p++];
    // "Authorization: Bearer <token>": the scheme stays, the credential goes.
    for (std::string_view scheme : {std::string_view("bearer "), std::string_view("basic ")}) {
      if (asciiLower(text.substr(p, scheme.size())) == scheme) p += scheme.size();
    }
    // An unquoted value ends at "]", so without this step the marker would be read as "[REDACTED"
    // and replaced again, leaving "[REDACTED]]".
    if (text.substr(p).starts_with(kRedacted)) {  // redacted already (by the URL pass)
      i = p + std::string_view(kRedacted).size();
      continue;
    }
    size_t valueEnd = p;
    // A quoted value runs to the same quote character, or to the end of the text when it is never
    // closed, and may contain spaces and commas. An unquoted one stops at the first separator:
    // "password=abc&user=x" becomes "password=[REDACTED]&user=x".
    if (quote != 0) {
      while (valueEnd < text.size() && text[valueEnd] != quote) ++valueEnd;
    } else {
      while (valueEnd < text.size()) {
        const char c = text[valueEnd];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '&' || c == ',' || c == ';' || c == '"' ||
            c == '\'' || c == ')' || c == '}' || c == ']') {
          break;
        }
        ++valueEnd;
      }
    }
    const std::string_view value = text.substr(p, valueEnd - p);
    // An empty value gets no marker, so "token=" stays as written.
    if (!value.empty() && value != kRedacted) {
      out.append(text.substr(copied, p - copied));
      out.append(kRedacted);
      copied = valueEnd;
    }
    i = std::max(valueEnd, nameEnd);
  }
  out.append(text.substr(copied));
  return out;
}

// Keys judged like the names in free text, which also catch "apiKey" or a TURN "credential".
nlohmann::ordered_json redactDocument(const nlohmann::ordered_json& value, std::string_view key) {
  return redactTree(value, key, isSecretName, [](const std::string& text) { return redactFreeText(text); });
}

// Compact and on one line, with non-ASCII text kept readable. The replace handler matters because
// log text may hold invalid UTF-8, on which dump would throw by default.
std::string dumpLine(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string redactLine(std::string_view line) {
  // Parsing without exceptions yields a discarded value on bad input. That value is not an object,
  // so broken lines and valid JSON of another type, such as a bare number, both take the wrapped
  // path below.
  nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(line, nullptr, false);
  if (parsed.is_object()) return dumpLine(redactDocument(parsed, ""));
  nlohmann::ordered_json wrapped = nlohmann::ordered_json::object();
  wrapped["unreadableLine"] = redactFreeText(line);
  return dumpLine(wrapped);
}

}  // namespace

std::string redactFreeText(std::string_view text) { return redactNamedValues(redactUrls(text)); }

std::string redactLogText(std::string_view text, bool partialFirstLine) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // The "<=" lets a text that ends in a newline give one last empty line, and an empty text a
  // single one; blank lines are skipped when the output is built.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  // When the tail holds no newline, its only line is dropped and the result is empty.
  if (partialFirstLine && !lines.empty()) lines.erase(lines.begin());
  size_t filled = 0;
  for (std::string_view line : lines) filled += line.find_first_not_of(" \t") != std::string_view::npos ? 1 : 0;

  // A whole document over several lines (a crash file) keeps its indented form.
  if (!partialFirstLine && filled > 1) {
    // A log with one JSON object per line fails here, since a document may not be followed by a
    // second one, and falls through to the line-by-line form.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!document.is_discarded()) {
      return redactDocument(document, "").dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
  }
  std::string out;
  for (std::string_view line : lines) {
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    out += redactLine(line);
    out += '\n';
  }
  return out;
}

bool isSensitiveKey(std::string_view key) {
  const std::string lower = asciiLower(key);
  for (std::string_view part : kSensitiveParts) {
    if (lower.find(part) != std::string::npos) return true;
  }
  return false;
}

nlohmann::json redactDetails(const nlohmann::json& details) {
  if (details.is_null()) return nlohmann::json::object();
  // Wraps the value in an object and calls itself once more; the second call sees an object, so
  // the recursion ends there.
  if (!details.is_object()) return redactDetails(nlohmann::json{{"value", details}});
  return redactValue(details, "");
}

}  // namespace quatrima::diagnostics
