// Merging and signing of the parameters.
#include "ApiRun/api_run.hpp"
#include "Encryption/xor_enc.hpp"

namespace pelmo::ApiRun {

std::vector<std::string> Mapsort(const AnyMap& m) {
  std::vector<std::string> keys;
  keys.reserve(m.size());
  for (const auto& entry : m) keys.push_back(entry.first);  // std::map: already byte order
  return keys;
}

std::string CanonicalText(const AnyMap& m) {
  std::string text;
  for (const auto& key : Mapsort(m)) {
    text += key;
    text += '=';
    text += DefaultText(m.at(key));
    text += '&';
  }
  // Each pair ends in '&', so a=1 and b=2 give "a=1&b=2&" and the last byte is dropped here; an
  // empty map yields empty text.
  if (!text.empty()) text.pop_back();
  return text;
}

std::string Signature(const std::string& canonical, const std::string& key) {
  return Encryption::Gmd5(Encryption::Gmd5(canonical) + key);
}

void ApiStr::GetPar(const ApiContext& ctx) {
  AnyMap merged = PublicPar(ctx);
  // The call's own parameter wins over a public one of the same name.
  for (const auto& [key, value] : CasePar) merged[key] = value;
  // Signed before "secret" is added, so the signature does not cover itself; a "secret" in CasePar
  // would be signed, then overwritten.
  const std::string signature = Signature(CanonicalText(merged), ctx.settings->SigningKey.reveal());
  merged["secret"] = signature;
  Par = std::move(merged);
}

}  // namespace pelmo::ApiRun
