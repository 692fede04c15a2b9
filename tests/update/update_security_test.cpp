// Trusted addresses, signature checks and the fetch of signed documents from the web host.
#include <gtest/gtest.h>

#include "app/services/update/update_security.h"
#include "tests/update/update_test_fixture.h"

namespace quatrima::update::test {
namespace {

// Compares exact error texts from update_text, so a refusal for the wrong reason fails a test as
// well. Direct calls go through failureOfCall, which catches only UpdateError; another kind of
// exception escapes it and fails the test. Calls that return a future go through the fixture's
// failureOf and awaitValue, which wait while the local HTTPS host answers. Tables hold most of the
// edge cases, and an empty string in a table's expected column selects the other branch of its
// loop, not a literal result.
std::string failureOfCall(const std::function<void()>& call) {
  try {
    call();
  } catch (const UpdateError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(TrustedUpdateUri, AcceptsOnlyHttpsOnTheWebHostUnderAssets) {
  UpdateConfig production;
  production.webHost = "quatrima.example";
  UpdateConfig withPort;
  withPort.webHost = "localhost:8443";
  struct Case {
    // A reference to one of the two configs above, so those must outlive the table.
    const UpdateConfig& config;
    std::string address;
    std::string trustedAs;  // empty: refused
  };
  const Case cases[] = {
      {production, "https://quatrima.example/assets/linux/x.json", "https://quatrima.example/assets/linux/x.json"},
      {production, "HTTPS://Quatrima.Example/assets/x.json", "https://Quatrima.Example/assets/x.json"},
      {production, "https://quatrima.example:8443/assets/x.json", "https://quatrima.example:8443/assets/x.json"},
      {production, "http://quatrima.example/assets/linux/x.json", ""},
      {production, "https://cdn.quatrima.example/assets/linux/x.json", ""},
      {production, "https://quatrima.example.evil.test/assets/linux/x.json", ""},
      {production, "https://quatrima.example/download/x.json", ""},
      {production, "https://quatrima.example/assetsx/x.json", ""},
      // Dot segments are resolved before the check, and the resolved address is what is fetched.
      {production, "https://quatrima.example/assets/../secret/x.json", ""},
      {production, "https://quatrima.example/assets/%2e%2e/secret/x.json", ""},
      {production, "https://quatrima.example/assets/linux/../x.json", "https://quatrima.example/assets/x.json"},
      {production, "quatrima.example/assets/x.json", ""},
      {production, "", ""},
      {withPort, "https://localhost:8443/assets/x.json", "https://localhost:8443/assets/x.json"},
      {withPort, "https://localhost:9443/assets/x.json", ""},
      {withPort, "https://localhost/assets/x.json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.trustedAs.empty()) {
      // An address that slipped through would give "(accepted)" here, which cannot match the
      // expected text.
      EXPECT_EQ(failureOfCall([&] { trustedUpdateUri(c.address, c.config); }), update_text::kUntrustedAddress);
    } else {
      EXPECT_EQ(trustedUpdateUri(c.address, c.config), c.trustedAs);
    }
  }
}

TEST(TrustedUpdateUri, SignatureSitsBesideTheDocumentWithTheQueryKept) {
  // Both the path and the query end in ".json". Only the path's ending may change: a swap at the
  // end of the whole string would give "manifest.json?v=2.sig" and ask for the wrong file.
  EXPECT_EQ(signatureAddressOf("https://quatrima.example/assets/linux/manifest.json?v=2.json"),
            "https://quatrima.example/assets/linux/manifest.sig?v=2.json");
  EXPECT_EQ(failureOfCall([] { signatureAddressOf("https://quatrima.example/assets/linux/manifest.txt"); }),
            update_text::kInvalidDocumentPath);
}

TEST(VerifySignedUpdateManifest, ChecksTheSignatureBeforeReadingAnything) {
  const quatrima::test::TestSigningKey key;
  // Each TestSigningKey generates its own key pair, so a signature by this one must fail against
  // the public key of the first.
  const quatrima::test::TestSigningKey otherKey;
  const std::string document = R"({"platform":"linux"})";
  const std::string signature = key.sign(document);
  std::string changedDocument = document;
  // Index 2 is the 'p' of "platform"; flipping its lowest bit makes it 'q'. The text is still
  // well-formed JSON, so the signature alone can reveal the change.
  changedDocument[2] ^= 0x01;
  std::string changedSignature = signature;
  // Swaps in a different letter that is still in the base64 alphabet. The text therefore decodes,
  // and the case tests a wrong signature instead of repeating the "###" case.
  changedSignature[10] = changedSignature[10] == 'A' ? 'B' : 'A';
  // Not JSON at all: still refused for its signature, so nothing of it was parsed.
  const std::string garbage = "\xff{not json";
  // Signed, but nesting past the reader's limit: refused before anything walks it.
  const std::string deep = R"({"platform":"linux","notes":)" + std::string(200, '[') + std::string(200, ']') + "}";
  struct Case {
    std::string name, document, signature, expected;  // expected empty: verifies
  };
  // The garbage appears twice on purpose. Under the signature of another document it gives
  // kSignatureInvalid, under its own signature kDocumentNotObject, which pins the order of the two
  // checks.
  const Case cases[] = {
      {"valid", document, signature, ""},
      {"signature with a line break", document, signature + "\r\n", ""},
      {"one changed byte in the document", changedDocument, signature, update_text::kSignatureInvalid},
      {"one changed byte in the signature", document, changedSignature, update_text::kSignatureInvalid},
      {"signed with another key", document, otherKey.sign(document), update_text::kSignatureInvalid},
      {"unsigned garbage", garbage, signature, update_text::kSignatureInvalid},
      {"signature not base64", document, "###", update_text::kSignatureInvalid},
      {"empty signature", document, "", update_text::kSignatureInvalid},
      {"signed list", "[1,2]", key.sign("[1,2]"), update_text::kDocumentNotObject},
      {"signed text that is not UTF-8", garbage, key.sign(garbage), update_text::kDocumentNotObject},
      {"signed document nesting too deep", deep, key.sign(deep), update_text::kDocumentNotObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected.empty()) {
      EXPECT_EQ(verifySignedUpdateManifest(c.document, c.signature, key.publicKeyBase64())["platform"], "linux");
    } else {
      EXPECT_EQ(failureOfCall([&] { verifySignedUpdateManifest(c.document, c.signature, key.publicKeyBase64()); }),
                c.expected);
    }
  }
}

using SignedDocumentFetchTest = UpdateHostTest;

TEST_F(SignedDocumentFetchTest, FetchesAndVerifiesTheDocumentThenItsSignature) {
  const std::string document = R"({"id":"p1"})";
  // Also serves the signature at /assets/patch.sig, where the fetch looks for it.
  publishSigned("/assets/patch.json", document);
  const SignedDocument fetched = awaitValue(fetchVerifiedSignedDocument(host.url("/assets/patch.json"), config()));
  EXPECT_EQ(fetched.object["id"], "p1");
  EXPECT_EQ(fetched.bytes, document);
  // Ed25519 signatures are deterministic, so signing the same bytes again yields the same text to
  // compare with.
  EXPECT_EQ(fetched.signature, key.sign(document));
}

TEST_F(SignedDocumentFetchTest, RefusesRedirectsAndUntrustedOrUnsuitableAddresses) {
  publishSigned("/assets/real.json", R"({"id":"p1"})");
  // The redirect leads to a correctly signed document on the same host, so a client that followed
  // it would succeed and the test would notice.
  host.serveStatus("/assets/moved.json", 302, host.url("/assets/real.json"));
  EXPECT_EQ(failureOf(fetchVerifiedSignedJson(host.url("/assets/moved.json"), config())),
            std::string(update_text::kHttpFailedPrefix) + "302");
  EXPECT_EQ(host.requestCount("/assets/real.json"), 0);

  // Nothing is served at this path, so a request for it would have ended in a 404 error; the path
  // error shows that the name was refused first.
  EXPECT_EQ(failureOf(fetchVerifiedSignedJson(host.url("/assets/real.txt"), config())),
            update_text::kInvalidDocumentPath);
  EXPECT_EQ(failureOf(fetchVerifiedSignedJson(host.url("/other/real.json"), config())),
            update_text::kUntrustedAddress);
  EXPECT_EQ(host.requestCount("/other/real.json"), 0);
}

TEST_F(SignedDocumentFetchTest, RefusesAHostOutsideTheTrustedRoot) {
  publishSigned("/assets/real.json", R"({"id":"p1"})");
  UpdateConfig otherRoot = config();
  // The host keeps presenting its certificate from the "web" root while the client now accepts
  // only the "other" root. Document and signature are valid, which leaves the TLS connection as
  // the one thing that can fail.
  otherRoot.trustedRootPem = quatrima::test::makeTestCertificates(folder.path(), "other").rootPem;
  EXPECT_TRUE(failureOf(fetchVerifiedSignedJson(host.url("/assets/real.json"), otherRoot))
                  .starts_with(update_text::kUnreachablePrefix));
}

TEST_F(SignedDocumentFetchTest, LimitsTheDocumentAndTheSignatureWithOrWithoutADeclaredLength) {
  // A document of exactly `size` bytes: a JSON object padded with spaces.
  const auto documentOf = [](std::size_t size) {
    std::string text = R"({"id":"p1"})";
    // The object takes 11 bytes, so documentOf(100) adds 89 spaces. A size below 11 would wrap the
    // unsigned subtraction. Spaces after the object are legal JSON, and the signature covers them
    // too.
    text.append(size - text.size(), ' ');
    return text;
  };
  // Pads a real signature with line breaks, which verification tolerates: 88 base64 characters
  // plus 1,960 breaks make 2,048. It signs documentOf(100), so a case using it must serve that
  // same document.
  const std::string signatureFor2048 = [&] {
    std::string text = key.sign(documentOf(100));
    return text + std::string(2048 - text.size(), '\n');
  }();
  struct Case {
    std::string name;
    std::string document;
    std::string signature;  // empty: the document's own
    bool passes;
  };
  const Case cases[] = {
      {"document of 65,536 bytes", documentOf(65536), "", true},
      {"document of 65,537 bytes", documentOf(65537), "", false},
      {"signature of 2,048 bytes", documentOf(100), signatureFor2048, true},
      {"signature of 2,049 bytes", documentOf(100), signatureFor2048 + " ", false},
  };
  // Runs each size both ways because a chunked answer announces no length: there the limit has to
  // hold on the bytes that actually arrive.
  for (bool declared : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (declared ? ", length declared" : ", no length"));
      const std::string signature = c.signature.empty() ? key.sign(c.document) : c.signature;
      if (declared) {
        // Serving a path again replaces its earlier answer, so the cases can share these two
        // paths.
        host.serve("/assets/doc.json", c.document);
        host.serve("/assets/doc.sig", signature);
      } else {
        host.serveWithoutLength("/assets/doc.json", c.document);
        host.serveWithoutLength("/assets/doc.sig", signature);
      }
      const auto fetching = fetchVerifiedSignedJson(host.url("/assets/doc.json"), config());
      if (c.passes) {
        EXPECT_EQ(awaitValue(fetching)["id"], "p1");
      } else {
        EXPECT_EQ(failureOf(fetching), update_text::kTooLarge);
      }
    }
  }
}

}  // namespace
}  // namespace quatrima::update::test
