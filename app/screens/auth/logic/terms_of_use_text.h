// The terms of use built into the app, the version the sign-in and registration messages name:
// an introduction and ten numbered sections.
#pragma once

#include <string>
#include <vector>

namespace quatrima::auth {

inline constexpr const char* kTermsVersion = "2026-08-05";
inline constexpr const char* kTermsTitle = "QUATRIMA Kullanım Koşulları";
inline constexpr const char* kTermsVersionLine = "Sürüm 2026-08-05 • Yürürlük: 5 Ağustos 2026";
inline constexpr const char* kTermsIntro =
    "QUATRIMA hesabı oluşturarak veya hesabınıza giriş yaparak aşağıdaki koşulları kabul etmiş olursunuz. "
    "Lütfen koşulları dikkatle okuyun.";

struct TermsSection {
  std::string number;
  std::string title;
  std::string body;
};

// The ten sections in order; the last names the support address of this build.
const std::vector<TermsSection>& termsSections();

}  // namespace quatrima::auth
