// The text encoders of a backend call and the check record's JSON writer,
// each decoded again and compared with what went in:
// - the form body: split at "&" and "=", percent-decoded, it gives back
//   every key and the default text of every value, in key order;
// - the canonical text of the signature: split the same way (when no key or
//   value holds a separator) it gives back the same pairs, raw;
// - the canonical header name: same length, same letters in any case, and
//   stable when applied again;
// - the compact JSON of a parameter map and the check record's JSON: parsed,
//   they give back every key and value (texts that are not UTF-8 come back
//   with U+FFFD in place of the bad bytes, so those are only checked to be
//   texts).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "ApiRun/api_run.hpp"
#include "Requests/form.hpp"
#include "Requests/json_text.hpp"
#include "app/core/check_record.hpp"
#include "common/any_value.hpp"
#include "fuzz_check.hpp"
#include "net/query.hpp"

namespace {

using pelmo::AnyList;
using pelmo::AnyMap;
using pelmo::AnyValue;
using pelmo::fuzz::Expect;
using pelmo::fuzz::Fail;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Draws one random value. The depth argument bounds the recursion: each map or list passes on
// depth - 1, and at depth 0 the range stops at 4, so only scalars remain. Called with 2, it gives
// at most a container inside a container. Once the input is used up the provider returns the
// lowest number of the range, so further values come out as absent.
AnyValue MakeValue(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth > 0 ? 6 : 4)) {
    case 0:
      return AnyValue();
    case 1:
      return AnyValue(in.ConsumeIntegral<std::int64_t>());
    case 2:
      return AnyValue(in.ConsumeBool());
    case 3:
      return AnyValue(in.ConsumeFloatingPoint<double>());
    case 4:
      return AnyValue(in.ConsumeRandomLengthString(64));
    case 5: {
      AnyMap m;
      const int n = in.ConsumeIntegralInRange<int>(0, 4);
      // A repeated key overwrites the earlier entry, so the map can end up with fewer than n
      // entries. The value is drawn before its key, as an assignment evaluates its right side
      // first.
      for (int i = 0; i < n; ++i) m[in.ConsumeRandomLengthString(16)] = MakeValue(in, depth - 1);
      return AnyValue(std::move(m));
    }
    default: {
      AnyList l;
      const int n = in.ConsumeIntegralInRange<int>(0, 4);
      for (int i = 0; i < n; ++i) l.push_back(MakeValue(in, depth - 1));
      return AnyValue(std::move(l));
    }
  }
}

// Only upper-case digits count. An encoder that wrote "%2f" instead of "%2F" would get -1 here and
// fail the escape check in Unescape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // The length test comes first, so the two digits are read only when they exist. A cut-off
      // "%4" at the end has i + 2 equal to the size and fails.
      Expect(i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0, "bad escape",
             std::string(text));
      // "%E4" gives 14 * 16 + 4 = 228, stored as one raw byte.
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      // Skips the two digits; the loop's own step passes the percent sign.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "k=v&k=v" split into its pairs; `decode` percent-decodes each side.
Pairs SplitPairs(const std::string& text, bool decode) {
  Pairs out;
  // Without this, an empty text would go through the loop as one part with no "=" and fail,
  // although an empty map has no pairs. One pair of empty texts is "=", which is not empty.
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const auto amp = text.find('&', start);
    const std::string part = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // The first "=" divides the part and later ones stay in the value: "a=b=c" gives "a" and
    // "b=c".
    const auto eq = part.find('=');
    Expect(eq != std::string::npos, "a pair without \"=\"", text);
    std::string key = part.substr(0, eq);
    std::string value = part.substr(eq + 1);
    // Decoding waits until the split is done, so an escaped "&" or "=" inside a key or value is
    // not taken for a separator.
    if (decode) {
      key = Unescape(key);
      value = Unescape(value);
    }
    out.emplace_back(std::move(key), std::move(value));
    // In "a=1&b=2" the first "&" is at 3, the next part starts at 4, and no further "&" ends the
    // loop. A trailing "&" leaves an empty part, which fails the "=" check.
    if (amp == std::string::npos) return out;
    start = amp + 1;
  }
}

// Uses the JSON library as the judge: its default dump throws on a string that is not valid UTF-8.
bool IsUtf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

void ExpectText(const nlohmann::json& j, const std::string& text, const char* what) {
  // The detail text is built on every call, even when the check passes, so it is dumped with
  // replacement rather than the throwing default.
  Expect(j.is_string(), what, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (IsUtf8(text)) Expect(j.get<std::string>() == text, what, text);
}

// A parsed compact JSON against the value it was written from.
void ExpectSame(const nlohmann::json& j, const AnyValue& value) {
  // std::visit picks the overload by the type held, so each alternative of value.v needs one that
  // fits. Maps and lists call ExpectSame again for their members.
  struct Visitor {
    const nlohmann::json& j;
    void operator()(std::monostate) const { Expect(j.is_null(), "absent is not null"); }
    void operator()(const std::string& s) const { ExpectText(j, s, "text changed"); }
    void operator()(std::int64_t i) const {
      Expect(j.is_number_integer() && j.get<std::int64_t>() == i, "integer changed", std::to_string(i));
    }
    void operator()(bool b) const { Expect(j.is_boolean() && j.get<bool>() == b, "boolean changed"); }
    void operator()(double d) const {
      // NaN differs from itself; for an infinity d - d is NaN, which differs from 0. A finite
      // number gives exactly 0 and goes to the other branch.
      if (d != d || d - d != 0) {
        Expect(j.is_null(), "a number that is not finite is not null");
      } else {
        // The comparison is exact, so the writer must print enough digits to restore the same
        // double. A whole number written without a fraction also passes, as is_number accepts
        // integers.
        Expect(j.is_number() && j.get<double>() == d, "number changed", std::to_string(d));
      }
    }
    void operator()(const AnyMap& m) const {
      Expect(j.is_object(), "map is not an object");
      // A key that is not UTF-8 comes back with U+FFFD in place of its bad
      // bytes and may then equal a clean key, whose value the reader then
      // sees replaced. With such keys only the clean keys' presence is checked.
      bool clean = true;
      // The whole map is scanned before any value is compared, because one bad key anywhere may
      // have replaced the value of a clean one.
      for (const auto& [k, v] : m) clean = clean && IsUtf8(k);
      for (const auto& [k, v] : m) {
        if (!IsUtf8(k)) continue;
        const auto it = j.find(k);
        Expect(it != j.end(), "key lost", k);
        if (clean) ExpectSame(*it, v);
      }
      if (clean) Expect(j.size() == m.size(), "key count changed");
    }
    void operator()(const AnyList& l) const {
      Expect(j.is_array() && j.size() == l.size(), "list changed");
      for (std::size_t i = 0; i < l.size(); ++i) ExpectSame(j[i], l[i]);
    }
  };
  std::visit(Visitor{j}, value.v);
}

// A parse error is reported along with the text that caused it. The parser rejects invalid UTF-8
// too, so a writer that let bad bytes through would fail here. Fail must not return, since there
// is no value to give after it.
nlohmann::json Parse(const std::string& text, const char* what) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    Fail(what, text + "\n" + e.what());
  }
}

// The expected pairs follow the map's iteration order and are compared as a sequence, so a body
// with the right pairs in another order fails.
void CheckForms(const AnyMap& par) {
  Pairs expected;
  for (const auto& [k, v] : par) expected.emplace_back(k, pelmo::DefaultText(v));
  const std::string body = pelmo::Requests::FormBody(par);
  for (const char c : body) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == '_' || c == '.' || c == '~' || c == '+' || c == '%' || c == '&' ||
                         c == '=';
    Expect(allowed, "form body holds a byte that needs escaping", body);
  }
  Expect(SplitPairs(body, true) == expected, "form body does not decode to the parameters", body);

  // The canonical text is not escaped, so "&" anywhere or "=" in a key would move the split. "="
  // in a value does no harm, because SplitPairs cuts at the first one.
  bool separable = true;
  for (const auto& [k, v] : expected) {
    if (k.find_first_of("&=") != std::string::npos || v.find('&') != std::string::npos) separable = false;
  }
  if (separable) {
    const std::string canonical = pelmo::ApiRun::CanonicalText(par);
    Expect(SplitPairs(canonical, false) == expected, "canonical text does not split into the parameters",
           canonical);
  }
  ExpectSame(Parse(pelmo::Requests::CompactJson(AnyValue(par)), "compact JSON does not parse"),
             AnyValue(par));
}

void CheckHeaderName(const std::string& name) {
  const std::string canonical = pelmo::net::CanonicalHeaderKey(name);
  // Equal lengths are checked first, which keeps canonical[i] in range in the loop below.
  Expect(canonical.size() == name.size(), "header name changed length", name);
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Folds ASCII letters only; every other byte must come back unchanged.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    Expect(lower(name[i]) == lower(canonical[i]), "header name changed a byte", name);
  }
  Expect(pelmo::net::CanonicalHeaderKey(canonical) == canonical, "header name not stable", name);
}

void CheckRecordJson(FuzzedDataProvider& in) {
  using pelmo::app::Snapshot;
  pelmo::app::CheckRecord record;
  std::vector<std::pair<std::string, pelmo::app::RecordValue>> set;
  const int n = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < n; ++i) {
    const std::string key = in.ConsumeRandomLengthString(16);
    pelmo::app::RecordValue value;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 0:
        value = in.ConsumeRandomLengthString(64);
        break;
      case 1: {
        std::vector<std::string> list;
        const int m = in.ConsumeIntegralInRange<int>(0, 4);
        for (int j = 0; j < m; ++j) list.push_back(in.ConsumeRandomLengthString(32));
        value = std::move(list);
        break;
      }
      default: {
        Snapshot s;
        s["t"] = in.ConsumeRandomLengthString(32);
        s["i"] = in.ConsumeIntegral<std::int64_t>();
        s["u"] = in.ConsumeIntegral<std::uint64_t>();
        if (in.ConsumeBool()) {
          s["disk"] = std::nullopt;
        } else {
          std::vector<pelmo::diskusage> disks;
          const int m = in.ConsumeIntegralInRange<int>(0, 3);
          for (int j = 0; j < m; ++j) {
            disks.push_back({in.ConsumeRandomLengthString(8), in.ConsumeIntegral<std::uint64_t>(),
                             in.ConsumeIntegral<std::uint64_t>()});
          }
          s["disk"] = std::move(disks);
        }
        value = std::move(s);
        break;
      }
    }
    record.Set(key, value);
    std::erase_if(set, [&](const auto& p) { return p.first == key; });
    set.emplace_back(key, std::move(value));
  }
  const std::string text = record.ToJson();
  const nlohmann::json j = Parse(text, "check record JSON does not parse");
  Expect(j.is_object(), "check record JSON is not an object", text);
  // As with maps: a key that is not UTF-8 comes back with U+FFFD in place of
  // its bad bytes and may then equal a clean key, whose value is then the
  // other one's. With such keys only the clean keys' presence is checked.
  const bool clean = std::all_of(set.begin(), set.end(), [](const auto& p) { return IsUtf8(p.first); });
  for (const auto& [key, value] : set) {
    if (!IsUtf8(key)) continue;
    const auto it = j.find(key);
    Expect(it != j.end(), "check record key lost", key);
    if (!clean) continue;
    if (const auto* str = std::get_if<std::string>(&value)) {
      ExpectText(*it, *str, "check record text changed");
    } else if (const auto* l = std::get_if<std::vector<std::string>>(&value)) {
      Expect(it->is_array() && it->size() == l->size(), "check record list changed", text);
      for (std::size_t i = 0; i < l->size(); ++i)
        ExpectText((*it)[i], (*l)[i], "check record list text changed");
    } else {
      const auto& s = std::get<Snapshot>(value);
      Expect(it->is_object() && it->size() == s.size(), "snapshot changed", text);
      ExpectText((*it)["t"], std::get<std::string>(s.at("t")), "snapshot text changed");
      Expect((*it)["i"].get<std::int64_t>() == std::get<std::int64_t>(s.at("i")), "snapshot integer changed",
             text);
      Expect((*it)["u"].get<std::uint64_t>() == std::get<std::uint64_t>(s.at("u")),
             "snapshot unsigned changed", text);
      const auto& disks = std::get<std::optional<std::vector<pelmo::diskusage>>>(s.at("disk"));
      if (!disks) {
        Expect((*it)["disk"].is_null(), "absent drive list is not null", text);
      } else {
        const auto& jd = (*it)["disk"];
        Expect(jd.is_array() && jd.size() == disks->size(), "drive list changed", text);
        for (std::size_t i = 0; i < disks->size(); ++i) {
          ExpectText(jd[i]["path"], (*disks)[i].Path, "drive path changed");
          Expect(jd[i]["total"].get<std::uint64_t>() == (*disks)[i].Total, "drive total changed", text);
          Expect(jd[i]["free"].get<std::uint64_t>() == (*disks)[i].Free, "drive free changed", text);
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // All checks draw from this one provider in turn, so changing the order or ranges of the draws
  // changes what a stored input means. An empty input still runs every check, with an empty map,
  // name and record.
  FuzzedDataProvider in(data, size);
  AnyMap par;
  const int n = in.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < n; ++i) par[in.ConsumeRandomLengthString(16)] = MakeValue(in, 2);
  CheckForms(par);
  CheckHeaderName(in.ConsumeRandomLengthString(32));
  CheckRecordJson(in);
  return 0;
}
