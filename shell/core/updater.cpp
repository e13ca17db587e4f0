// The update plug-in's platform-neutral part: settings, manifest check, download, verification.
#include "inkora/shell/updater.hpp"

#include <chrono>
#include <cstdlib>

#include "inkora/shell/http.hpp"
#include "inkora/shell/json_text.hpp"

namespace inkora::shell::updater {
namespace {

// The Windows installer modes the settings may name; Linux installs the same way in each.
constexpr std::string_view kInstallModes[] = {"basicUi", "quiet", "passive"};

// Any 2xx status counts as success.
bool is_success(long status) { return status >= 200 && status <= 299; }

// The pre-release identifiers are views into the parsed text, so that text must outlive the value.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;
};

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == s.npos;
}

// Capping at 18 digits keeps `stoull` from overflowing. For example, "0" gives 0, while "01" is
// refused.
std::optional<std::uint64_t> number(std::string_view s) {
  // Leading zeros are not allowed in a semantic version's numbers.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return std::nullopt;
  return std::stoull(std::string(s));
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // Build metadata after '+' is dropped and takes no part in ordering, so "1.2.3+x" equals
  // "1.2.3".
  if (const auto plus = text.find('+'); plus != text.npos) text = text.substr(0, plus);
  std::string_view core = text;
  // The core numbers hold no '-', so the first one starts the pre-release: "1.0.0-rc.1" gives
  // {"rc", "1"}.
  if (const auto dash = text.find('-'); dash != text.npos) {
    core = text.substr(0, dash);
    std::string_view pre = text.substr(dash + 1);
    for (;;) {
      const auto dot = pre.find('.');
      const std::string_view id = pre.substr(0, dot);
      // An empty identifier, as in "1.0.0-" or "1.0.0-a..b", is refused, as is any character
      // outside ASCII letters, digits and '-'.
      if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopq"
                                             "rstuvwxyz-") != id.npos) {
        return std::nullopt;
      }
      v.pre.push_back(id);
      if (dot == pre.npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = core.find('.');
    if ((i < 2) == (dot == core.npos)) return std::nullopt;
    const auto n = number(core.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    core = dot == core.npos ? std::string_view() : core.substr(dot + 1);
  }
  return v;
}

// Returns -1, 0 or 1, in the order of `a` against `b`.
int compare_pre(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // A release is above every pre-release of the same numbers.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]), bn = all_digits(b[i]);
    if (an && bn) {
      // Two numeric identifiers of different lengths order by length ("2" < "10"); equal lengths
      // fall through to the text comparison.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;  // numeric identifiers sort first
    }
    // Bytes compare in ASCII order, which matches numeric order for digit strings of equal length.
    if (const int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
  }
  // When one list starts the other, the longer one is higher: "1.0.0-alpha" < "1.0.0-alpha.1".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The refusal of an address outside the update servers, or nothing when it is one of them.
std::optional<std::string> refuse_address(const std::string& address, std::string_view domain) {
  // Only https with a host passes. With a domain set, the host must also lie under it; an empty
  // domain lets any https host through.
  auto url = parse_url(address);
  if (!url || url->scheme != "https" || !url->host ||
      (!domain.empty() && !host_under_domain(*url->host, domain))) {
    return "not an update server: " + address;
  }
  return std::nullopt;
}

// Checks the trusted comment that `verify` answered against the version offered.
Result<void> signed_as(const Result<std::string>& verified, const UpdateRecord& record) {
  // A failure of `verify` itself passes through unchanged.
  if (!verified) return err(verified.error());
  const std::string wanted = signed_comment(record.version);
  // A valid signature is not enough: its trusted comment must name exactly the offered version, so
  // a package signed for another version is refused.
  if (verified.value() != wanted) {
    return err("the package is signed as \"" + verified.value() +
               "\", not as the offered version " + record.version +
               ": its trusted comment must read \"" + wanted + "\"");
  }
  return {};
}

// Reads a positive whole count of milliseconds. "1500" gives 1500 ms, while "15s", "0", "-1" and
// an empty or unset variable give nothing.
std::optional<std::chrono::milliseconds> test_limit(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  if (*end != '\0' || ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  // A missing member and one that is not a string are treated the same.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The host must be a proper subdomain. A host equal to the domain, or one that merely ends in the
// same letters with no dot before them, is refused, and an empty domain matches nothing.
bool host_under_domain(std::string_view host, std::string_view domain) {
  return !domain.empty() && host.size() > domain.size() + 1 && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

std::string signed_comment(std::string_view version) {
  return std::string(kSignedName) + " " + std::string(version);
}

// Nothing when either text is not a semantic version; otherwise -1, 0 or 1, comparing the three
// numbers before the pre-release.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_semver(a), vb = parse_semver(b);
  if (!va || !vb) return std::nullopt;
  for (auto [x, y] : {std::pair{va->major, vb->major}, std::pair{va->minor, vb->minor},
                      std::pair{va->patch, vb->patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  return compare_pre(va->pre, vb->pre);
}

std::string platform_target() {
#if defined(__x86_64__)
  constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
  constexpr const char* kArch = "i686";
#else
  constexpr const char* kArch = "unknown";
#endif
  // This is the key that `check` looks up under the manifest's "platforms".
  return std::string("linux-") + kArch;
}

Result<void> set_endpoints(Config& config, std::vector<Url> endpoints) {
  if (endpoints.empty()) return err("the update endpoint list is empty");
  config.endpoints = std::move(endpoints);
  return {};
}

// The key is decoded and parsed here, so a bad key fails at build time and not at download.
// Without an exit function, the process exit is used.
Result<Updater> Updater::build(Config config) {
  if (config.pubkey.empty()) {
    return err("updates are off: this build has no update signing key");
  }
  auto text = minisign::base64_decode(config.pubkey);
  if (!text) return err("invalid update public key: not base64");
  auto key = minisign::parse_public_key(*text);
  if (!key) return err(key.error());
  if (!config.exit) config.exit = [](int code) { std::exit(code); };
  return Updater(std::move(config), *key);
}

// Endpoints are tried in order, and only a failed request or a non-2xx status moves on to the next
// one. The first 2xx answer decides the result, so a bad manifest from it ends with an error. When
// every endpoint fails, the last failure is reported.
Result<std::optional<UpdateRecord>> Updater::check() const {
  std::string last_error = "no update endpoint is set";
  for (const Url& endpoint : config_.endpoints) {
    const std::string& domain = config_.allowed_domain;
    auto response =
        http_get({endpoint.href(), kMaxManifestBytes, config_.ca_bundle, config_.user_agent,
                  config_.manifest_time_limit,
                  [&domain](const std::string& to) { return refuse_address(to, domain); }});
    if (!response) {
      last_error = "update check failed: " + response.error();
      continue;
    }
    if (!is_success(response->status)) {
      last_error =
          "update check failed: the server answered status " + std::to_string(response->status);
      continue;
    }
    // From the network: checked for its nesting before the recursive reader sees it.
    const std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                                response->body.size());
    // Parsing is told not to throw, so bad JSON comes back as a discarded value, just like text
    // nested too deeply.
    const Json manifest = nesting_within(body, kMaxMessageDepth)
                              ? Json::parse(body.begin(), body.end(), nullptr, false)
                              : Json(Json::value_t::discarded);
    if (manifest.is_discarded() || !manifest.is_object()) {
      return err("invalid update manifest: not a JSON object");
    }
    const auto version = string_member(manifest, "version");
    if (!version) return err("invalid update manifest: no version");
    const std::string offered = *version;
    const auto order = compare_versions(offered, config_.current_version);
    if (!order) return err("invalid update manifest: " + offered + " is no semantic version");
    // An offered version equal to or older than the current one means no update, which is not an
    // error.
    if (*order <= 0) return std::optional<UpdateRecord>();

    UpdateRecord record;
    record.version = offered;
    if (auto notes = string_member(manifest, "notes")) record.notes = *notes;
    record.current_version = config_.current_version;
    record.target = config_.target;
    // The package is looked up by target, as in {"platforms": {"linux-x86_64": {"url": …,
    // "signature": …}}}.
    const auto platforms = manifest.find("platforms");
    const Json* entry = nullptr;
    if (platforms != manifest.end() && platforms->is_object()) {
      const auto it = platforms->find(config_.target);
      if (it != platforms->end() && it->is_object()) entry = &*it;
    }
    if (entry == nullptr) {
      return err("invalid update manifest: no package for " + config_.target);
    }
    const auto url = string_member(*entry, "url");
    const auto signature = string_member(*entry, "signature");
    if (!url || !signature) {
      return err("invalid update manifest: the " + config_.target +
                 " package needs a url and a signature");
    }
    auto address = parse_url(*url);
    if (!address || address->scheme != "https") {
      return err("invalid update manifest: the package address is not an https URL");
    }
    // The address is checked in its re-serialised form, and that same form is what gets stored and
    // later fetched.
    if (auto refused = refuse_address(address->href(), config_.allowed_domain)) {
      return err("invalid update manifest: the package address is " + *refused);
    }
    record.download_url = address->href();
    // The signature is kept decoded; it is checked at download and again at install.
    auto sig_text = minisign::base64_decode(*signature);
    if (!sig_text) return err("invalid update manifest: the signature is not base64");
    record.signature = std::move(*sig_text);
    return std::optional<UpdateRecord>(std::move(record));
  }
  return err(last_error);
}

// The download is checked against the record's signature and version before any byte is returned.
Result<std::vector<std::uint8_t>> Updater::download(const UpdateRecord& record) const {
  const std::string& domain = config_.allowed_domain;
  auto response =
      http_get({record.download_url, config_.max_package_bytes, config_.ca_bundle,
                config_.user_agent, config_.package_time_limit,
                [&domain](const std::string& to) { return refuse_address(to, domain); }});
  if (!response) return err("update download failed: " + response.error());
  if (!is_success(response->status)) {
    return err("update download failed: the server answered status " +
               std::to_string(response->status));
  }
  if (auto ok = signed_as(minisign::verify(key_, response->body, record.signature), record); !ok) {
    return err(ok.error());
  }
  return std::move(response->body);
}

Result<void> Updater::install(UpdateRecord record, std::vector<std::uint8_t> bytes) const {
  // `install` takes its bytes from the caller, so it verifies them again here whatever their
  // source.
  if (auto ok = signed_as(minisign::verify(key_, bytes, record.signature), record); !ok) {
    return err(ok.error());
  }
  const std::filesystem::path exe =
      config_.executable.empty() ? running_executable() : config_.executable;
  if (exe.empty()) return err("the running executable cannot be found");
  // The restart arguments are read before the executable is replaced.
  const std::vector<std::string> args = config_.restart_args.value_or(running_args());
  if (auto ok = replace_executable(exe, bytes); !ok) return err(ok.error());
  // The package is in place; its memory goes before the new version starts.
  std::vector<std::uint8_t>().swap(bytes);
  if (auto ok = start_detached(exe, args, config_.restart_after_exit); !ok) {
    return err(ok.error());
  }
  // Exit comes only after the new process has started; the return below is reached only if the
  // exit function returns.
  config_.exit(0);
  return {};
}

// Null settings keep the defaults. A pubkey is checked here so a bad one is reported at setup,
// while an empty one passes and is refused later by `Updater::build`.
Result<void> UpdaterPlugin::setup(AppHandle& app, const Json& config) {
  app_ = &app;
  if (config.is_null()) return {};
  if (!config.is_object()) return err("the updater settings must be an object");
  if (const auto key = config.find("pubkey"); key != config.end()) {
    if (!key->is_string()) return err("the updater's pubkey must be a text");
    pubkey_ = key->get<std::string>();
    if (!pubkey_.empty()) {
      auto text = minisign::base64_decode(pubkey_);
      if (!text) return err("the updater's pubkey is not base64");
      if (auto k = minisign::parse_public_key(*text); !k) return err(k.error());
    }
  }
  // A "windows" member that is not an object is ignored.
  if (const auto win = config.find("windows"); win != config.end() && win->is_object()) {
    if (const auto mode = win->find("installMode"); mode != win->end()) {
      // A non-string installMode is compared as empty text, so it is refused and shown as JSON in
      // the message.
      const std::string m = mode->is_string() ? mode->get<std::string>() : std::string();
      bool known = false;
      for (auto k : kInstallModes) known = known || m == k;
      if (!known) return err("unknown installMode: " + mode->dump());
      install_mode_ = m;
    }
  }
  return {};
}

Result<Config> UpdaterPlugin::new_config() const {
  // `setup` must run first, since it is what sets `app_`.
  if (app_ == nullptr) return err("the updater plug-in is not set up");
  Config c;
  c.pubkey = pubkey_;
  c.install_mode = install_mode_;
  c.current_version = app_->config().version;
  c.target = platform_target();
  c.user_agent = app_->config().product_name + "/" + app_->config().version;
  // The test variables for the CA bundle and the time limits count only under automation.
  if (app_->automation()) {
    if (const char* ca = std::getenv(kTestCaEnv); ca != nullptr && *ca != '\0') c.ca_bundle = ca;
    if (auto ms = test_limit(kTestManifestLimitEnv)) c.manifest_time_limit = *ms;
    if (auto ms = test_limit(kTestPackageLimitEnv)) c.package_time_limit = *ms;
  }
  AppHandle* app = app_;
  // Exit goes through the app rather than `std::exit`, so the app must outlive this config.
  c.exit = [app](int code) { app->exit(code); };
  return c;
}

}  // namespace inkora::shell::updater

namespace inkora::shell {
std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<updater::UpdaterPlugin>(); }
}  // namespace inkora::shell
