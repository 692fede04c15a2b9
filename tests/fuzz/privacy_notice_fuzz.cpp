// The privacy notice the server sends: its document and the text format inside it. A document
// is read into a notice with both texts set or refused; the text always reads into blocks whose
// bold runs are non-empty and free of asterisks, and no block carries a line break.
#include <string>

#include "app/services/privacy_notice/privacy_notice.h"
#include "app/services/privacy_notice/privacy_notice_text.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quatrima;

namespace {

void checkSpans(const std::vector<NoticeSpan>& spans) {
  for (const NoticeSpan& span : spans) {
    fuzz::check(!span.text.empty(), "no empty run");
    fuzz::check(span.text.find('\n') == std::string::npos, "no line break inside a block");
    if (span.bold) fuzz::check(span.text.find('*') == std::string::npos, "a bold run holds no asterisk");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::asText(data, size);
  try {
    const PrivacyNotice notice = parsePrivacyNoticeDocument(text);
    fuzz::check(!notice.version.empty() && !notice.text.empty(), "a read notice has a version and a text");
  } catch (const PrivacyNoticeError&) {
  }
  for (const NoticeBlock& block : parsePrivacyNoticeText(text)) {
    switch (block.kind) {
      case NoticeBlock::Kind::Heading:
        fuzz::check(block.level >= 1 && block.level <= 3, "a heading has one to three marks");
        fuzz::check(block.heading.find('\n') == std::string::npos, "a heading is one line");
        break;
      case NoticeBlock::Kind::Paragraph:
        fuzz::check(!block.spans.empty(), "a paragraph has text");
        checkSpans(block.spans);
        break;
      case NoticeBlock::Kind::List:
        fuzz::check(!block.items.empty(), "a list has items");
        for (const auto& item : block.items) checkSpans(item);
        break;
    }
  }
  return 0;
}
