// The web view's own navigation and menus, held to what the board needs.
#include "view_rules.hpp"

#include <vector>

#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A reload or a step through the history would start the board afresh: its undo history and
  // tool choices live only in the page.
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  const bool restarts =
      kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
  if (uri == nullptr || !is_app_url(uri) || restarts) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// What a text field's menu keeps: the teacher pastes the board key there.
bool is_editing_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

// A right or long press shows the web view's own menu (Back, Forward, Stop, Reload) nowhere; in
// a text field it shows the editing entries alone.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  if (webkit_hit_test_result_context_is_editable(hit) == FALSE) return TRUE;
  std::vector<WebKitContextMenuItem*> others;
  for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    if (!is_editing_action(webkit_context_menu_item_get_stock_action(item))) others.push_back(item);
  }
  for (WebKitContextMenuItem* item : others) webkit_context_menu_remove(menu, item);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

void apply_view_rules(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace inkora::shell
