// The permission check every "plugin:" invoke passes: denied entries first, then allowed ones.
#include "inkora/shell/authority.hpp"

#include <algorithm>

namespace inkora::shell {

// Only '*' is special and matches any run of characters, including none. On a mismatch the scan
// returns to the latest star and lets it swallow one more character. Example: "a*c" against "abc"
// matches 'a', records the star, fails 'c' against 'b', retries with the star covering 'b', then
// matches 'c'. An empty text matches only an empty pattern or one made only of stars.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns) {
    if (wildcard_match(p, text)) return true;
  }
  return false;
}

bool context_matches(const ResolvedCommand& entry, const InvokeOrigin& origin) {
  if (entry.local) return origin.local;
  return !origin.local && any_match(entry.remote_urls, origin.url);
}

Error refusal(std::string_view command) {
  return err("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace

Result<std::vector<const ResolvedCommand*>> RuntimeAuthority::check_access(
    std::string_view command, const InvokeOrigin& origin) const {
  // A matching denied entry refuses on context alone, whatever the window or webview labels.
  if (auto denied = denied_commands.find(command); denied != denied_commands.end()) {
    for (const auto& entry : denied->second) {
      if (context_matches(entry, origin)) return refusal(command);
    }
  }
  std::vector<const ResolvedCommand*> selected;
  if (auto allowed = allowed_commands.find(command); allowed != allowed_commands.end()) {
    for (const auto& entry : allowed->second) {
      if (!context_matches(entry, origin)) continue;
      // Either label matching selects the entry.
      if (any_match(entry.webviews, origin.webview_label) ||
          any_match(entry.windows, origin.window_label)) {
        selected.push_back(&entry);
      }
    }
  }
  if (selected.empty()) return refusal(command);
  // The pointers refer into allowed_commands and stay valid only while that table is unchanged.
  return selected;
}

CallScope RuntimeAuthority::call_scope(const std::vector<const ResolvedCommand*>& selected,
                                       std::string_view module) const {
  CallScope out;
  auto add = [&out](const ResolvedScope& s) {
    out.allow.insert(out.allow.end(), s.allow.begin(), s.allow.end());
    out.deny.insert(out.deny.end(), s.deny.begin(), s.deny.end());
  };
  std::vector<std::uint64_t> seen;
  for (const ResolvedCommand* entry : selected) {
    if (!entry->scope_id) continue;
    // Two entries naming one scope bind with its values once.
    if (std::find(seen.begin(), seen.end(), *entry->scope_id) != seen.end()) continue;
    seen.push_back(*entry->scope_id);
    // A scope id with no entry in command_scopes adds nothing.
    if (auto s = command_scopes.find(*entry->scope_id); s != command_scopes.end()) add(s->second);
  }
  // The module's global scope comes last, after the command scopes in selection order.
  if (auto g = global_scopes.find(module); g != global_scopes.end()) add(g->second);
  return out;
}

std::optional<const ResolvedCommand*> RuntimeAuthority::resolve_access(
    std::string_view command, const InvokeOrigin& origin) const {
  auto r = check_access(command, origin);
  if (!r) return std::nullopt;
  // check_access never succeeds with an empty selection, so front() is the first matching allowed
  // row in table order.
  return r.value().front();
}

}  // namespace inkora::shell
