/*
 * Supplies the app's terms of use, in Turkish, as a list of numbered sections. The list is built
 * on the first call and kept for the rest of the process, so later callers share one read-only
 * vector. The text is fixed at build time, and the support address in the last section comes from
 * the build configuration. The version and the intro are separate constants in the header, so
 * nothing here ties a change of wording to a new version; the two have to be edited together.
 */
#include "app/screens/auth/logic/terms_of_use_text.h"

#include "app/build_config.h"

namespace quatrima::auth {

// The reference stays valid until the process shuts down, so a caller may keep it without copying.
// Section numbers are typed strings, not derived from the position: index 0 holds "1" and index 9
// holds "10". Inserting a section in the middle means renumbering those after it by hand.
const std::vector<TermsSection>& termsSections() {
  // A local static is initialised once even when several threads make the first call together.
  // Neighbouring literals are joined without a separator, which is why the pieces end in a space.
  static const std::vector<TermsSection> sections = {
      {"1", "Hizmetin kapsamı",
       "QUATRIMA; sesli ve görüntülü görüşme, ekran paylaşımı, mesajlaşma, arkadaş listesi ve odalar sunan bir "
       "iletişim uygulamasıdır. Hizmeti yalnızca kişisel amaçlarla ve yasalara uygun biçimde kullanabilirsiniz."},
      {"2", "Hesap ve güvenlik",
       "Hesabınızdaki bilgilerin doğru olmasından ve şifrenizin güvenliğinden siz sorumlusunuz. Hesabınızın başkası "
       "tarafından kullanıldığından şüphelenirseniz şifrenizi değiştirin ve destek ekibine bildirin. Başka bir kişi "
       "ya da kurum gibi davranamaz, güvenlik önlemlerini aşmaya çalışamazsınız."},
      {"3", "Kabul edilebilir kullanım",
       "Taciz, tehdit, nefret söylemi, dolandırıcılık, istenmeyen toplu mesaj ve zararlı yazılım yaymak; başkalarının "
       "kişisel verilerini izinsiz paylaşmak; telif haklarını ihlal etmek; yasa dışı içerik paylaşmak; hizmete veya "
       "diğer kullanıcılara saldırmak; hizmeti otomatik araçlarla kullanmak ve uygulamayı tersine mühendislikle "
       "çözmek yasaktır."},
      {"4", "Ses, kamera ve ekran paylaşımı",
       "Mikrofonunuzun, kameranızın ve paylaştığınız ekranın gösterdiği her şeyden siz sorumlusunuz. Görüşmeleri "
       "kaydetmek veya başkalarıyla paylaşmak için yasaların gerektirdiği izni almanız gerekir."},
      {"5", "İçerik ve mesajlar",
       "Paylaştığınız içeriklerin hakları size aittir. İçeriğinizin iletilmesi ve gösterilmesi için gereken teknik "
       "işlemlere izin vermiş olursunuz. Sildiğiniz içerikler güvenlik kayıtlarında veya yedeklerde sınırlı bir süre "
       "daha kalabilir."},
      {"6", "Güvenlik kayıtları ve gizlilik",
       "Hesap güvenliği, kötüye kullanımın önlenmesi ve hataların bulunması için IP adresi, cihaz bilgileri, oturum "
       "açılmış cihazlar, giriş denemeleri ve yapılan işlemler kaydedilebilir. Bu kayıtlar başka bir amaçla "
       "kullanılmaz."},
      {"7", "Moderasyon ve yaptırımlar",
       "Koşulların ihlali, bir güvenlik riski veya yasal bir yükümlülük olduğunda içerikler kaldırılabilir, iletişim "
       "kısıtlanabilir ve hesaplar geçici ya da kalıcı olarak askıya alınabilir. Bildirimler incelenir; hiçbir "
       "bildirim tek başına yaptırıma yol açmaz."},
      {"8", "Hizmetin kullanılabilirliği",
       "Hizmet herhangi bir garanti verilmeden sunulur. Bakım çalışmaları, ağ sorunları, dış hizmetler veya arızalar "
       "hizmeti kesintiye uğratabilir. Hizmetin kesintisiz ya da hatasız çalışacağı garanti edilmez."},
      {"9", "Koşulların değiştirilmesi",
       "Bu koşullar hizmet veya yasalar değiştikçe güncellenebilir. Önemli bir değişiklikten sonra yeni sürüm size "
       "gösterilir ve koşulları yeniden kabul etmeniz istenebilir."},
      {"10", "İletişim",
       std::string("Koşullar, hesap güvenliği ve destek ile ilgili sorularınız için ") + build_config::kSupportEmail +
           " adresine yazabilirsiniz."},
  };
  return sections;
}

}  // namespace quatrima::auth
