// What a later start of the same user writes to the running instance, read by the holder of the
// single-instance lock. Any bytes end in one of the three kinds, and a message that is applied
// says the same when the second instance's own writer writes it again.
#include <string>

#include "app/platform/single_instance.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quatrima;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::HandOver read = platform::readHandOver(fuzz::asText(data, size));
  if (read.kind != platform::HandOver::Kind::Apply) {
    fuzz::check(read.arguments.empty() && !read.show, "a message that is not applied carries nothing");
    return 0;
  }
  const platform::HandOver again = platform::readHandOver(platform::encodeHandOver(read.show, read.arguments));
  fuzz::check(again.kind == platform::HandOver::Kind::Apply && again.show == read.show &&
                  again.arguments == read.arguments,
              "an applied hand-over reads back the same when written again");
  return 0;
}
