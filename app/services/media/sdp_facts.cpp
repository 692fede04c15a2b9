/*
 * Answers questions about a session description by splitting its text into media sections and
 * searching the lines of the one asked for. Each public function parses the text again and keeps
 * nothing between calls, so a result belongs to the exact text passed in. Whatever is not found
 * comes back as an empty optional or an empty list.
 */
#include "app/services/media/sdp_facts.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace quatrima::media {
namespace {

struct MediaSection {
  std::string kind;
  std::string mid;
  std::vector<std::string> lines;
};

// Lines before the first "m=" belong to no media section and are dropped, so position i in the
// result is the i-th media line. The index lookups below rely on that order.
std::vector<MediaSection> sectionsOf(const std::string& sdp) {
  std::vector<MediaSection> sections;
  std::istringstream in(sdp);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("m=")) {
      MediaSection section;
      // In "m=audio 9 RTP/SAVPF 111" the first space is at 7, so 7 - 2 = 5 characters from offset
      // 2 give "audio". Without a space the rest of the line is taken.
      section.kind = line.substr(2, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 2);
      sections.push_back(std::move(section));
    } else if (!sections.empty()) {
      if (line.starts_with("a=mid:")) sections.back().mid = line.substr(6);
      sections.back().lines.push_back(line);
    }
  }
  return sections;
}

// The pointer leads into the caller's vector, which must stay alive and unchanged while it is
// used. With duplicate mids the first section wins.
const MediaSection* sectionOf(const std::vector<MediaSection>& sections, const std::string& mid) {
  const auto it = std::find_if(sections.begin(), sections.end(), [&mid](const MediaSection& s) { return s.mid == mid; });
  return it == sections.end() ? nullptr : &*it;
}

std::string lower(std::string text) {
  // Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return text;
}

void addUnique(std::vector<std::string>& ids, const std::string& id) {
  if (!id.empty() && id != "-" && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

}  // namespace

std::optional<std::string> midOfMediaLine(const std::string& sdp, int index) {
  const auto sections = sectionsOf(sdp);
  // A section without a mid also gives nothing, so callers never receive an empty mid.
  if (index < 0 || static_cast<std::size_t>(index) >= sections.size() || sections[index].mid.empty()) return std::nullopt;
  return sections[index].mid;
}

std::optional<int> mediaLineOfMid(const std::string& sdp, const std::string& mid) {
  const auto sections = sectionsOf(sdp);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].mid == mid) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::vector<std::string> streamIdsOfMid(const std::string& sdp, const std::string& mid) {
  const auto sections = sectionsOf(sdp);
  const MediaSection* section = sectionOf(sections, mid);
  std::vector<std::string> ids;
  if (section == nullptr) return ids;
  for (const std::string& line : section->lines) {
    if (line.starts_with("a=msid:")) {
      // For "a=msid:s1 t1" the space is at 9, so 9 - 7 = 2 characters give "s1".
      addUnique(ids, line.substr(7, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 7));
    } else if (line.starts_with("a=ssrc:")) {
      const auto at = line.find(" msid:");
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at + 6);
      addUnique(ids, rest.substr(0, rest.find(' ')));
    }
  }
  return ids;
}

std::optional<int> payloadTypeOf(const std::string& sdp, const std::string& mid, const std::string& codec) {
  const auto sections = sectionsOf(sdp);
  const MediaSection* section = sectionOf(sections, mid);
  if (section == nullptr) return std::nullopt;
  // The slash ends the codec name: "opus/" matches "opus/48000/2" but not a longer name that only
  // begins with "opus".
  const std::string wanted = lower(codec) + "/";
  for (const std::string& line : section->lines) {
    if (!line.starts_with("a=rtpmap:")) continue;
    const auto space = line.find(' ');
    if (space == std::string::npos || !lower(line.substr(space + 1)).starts_with(wanted)) continue;
    int type = -1;
    const char* begin = line.data() + 9;
    // "a=rtpmap:111 opus/48000/2" is parsed from offset 9 up to the space, giving 111. RTP payload
    // types have 7 bits, hence the limit of 127; a line with a bad number is passed over and the
    // search goes on.
    if (std::from_chars(begin, line.data() + space, type).ec == std::errc() && type >= 0 && type < 128) return type;
  }
  return std::nullopt;
}

std::vector<unsigned> ssrcsOfMid(const std::string& sdp, const std::string& mid) {
  const auto sections = sectionsOf(sdp);
  const MediaSection* section = sectionOf(sections, mid);
  std::vector<unsigned> ssrcs;
  if (section == nullptr) return ssrcs;
  for (const std::string& line : section->lines) {
    if (!line.starts_with("a=ssrc:")) continue;
    unsigned ssrc = 0;
    const char* begin = line.data() + 7;
    const auto [end, error] = std::from_chars(begin, line.data() + line.size(), ssrc);
    // One SSRC can have several attribute lines, so repeats are dropped. A number too large for
    // unsigned is an error and is skipped.
    if (error == std::errc() && end != begin && std::find(ssrcs.begin(), ssrcs.end(), ssrc) == ssrcs.end()) {
      ssrcs.push_back(ssrc);
    }
  }
  return ssrcs;
}

std::optional<std::string> midOfSsrc(const std::string& sdp, unsigned ssrc) {
  for (const MediaSection& section : sectionsOf(sdp)) {
    const auto ssrcs = ssrcsOfMid(sdp, section.mid);
    // ssrcsOfMid looks a section up by mid, so for a section without one the list may not be its
    // own; the empty check discards it.
    if (!section.mid.empty() && std::find(ssrcs.begin(), ssrcs.end(), ssrc) != ssrcs.end()) return section.mid;
  }
  return std::nullopt;
}

std::optional<std::string> mediaKindOfMid(const std::string& sdp, const std::string& mid) {
  const auto sections = sectionsOf(sdp);
  const MediaSection* section = sectionOf(sections, mid);
  if (section == nullptr) return std::nullopt;
  return section->kind;
}

}  // namespace quatrima::media
