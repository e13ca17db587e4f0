// Test automation: the driver's sessions get the window's own view, named as the app, and the
// test-only network settings a driven start may read.
#include "automation.hpp"

#include <cstdlib>
#include <string_view>

namespace inkora::shell {
namespace {

// Tests only, and only under --automation: the board API host can be routed through a loopback
// proxy to a test server whose certificate the test names. A normal start reads neither setting.
constexpr const char* kAutomationProxyEnv = "INKORA_AUTOMATION_PROXY";
constexpr const char* kAutomationCertEnv = "INKORA_AUTOMATION_CERT";
constexpr const char* kAutomationCertHostEnv = "INKORA_AUTOMATION_CERT_HOST";
constexpr std::string_view kLoopbackProxyPrefix = "http://127.0.0.1:";

void apply_automation_network(WebKitWebContext* context) {
  const char* proxy = std::getenv(kAutomationProxyEnv);
  if (proxy != nullptr && std::string_view(proxy).starts_with(kLoopbackProxyPrefix)) {
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        settings);
    webkit_network_proxy_settings_free(settings);
  }
  const char* cert_file = std::getenv(kAutomationCertEnv);
  const char* cert_host = std::getenv(kAutomationCertHostEnv);
  if (cert_file == nullptr || cert_host == nullptr) return;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(cert_file, nullptr);
  if (cert == nullptr) return;
  webkit_web_context_allow_tls_certificate_for_host(context, cert, cert_host);
  g_object_unref(cert);
}

struct Driven {
  const ShellCore* core;
  WebKitWebView* const* view;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return *static_cast<Driven*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* driven = static_cast<Driven*>(data);
  const AppContext& app = driven->core->context;
  const PackageInfo& package = app.package_info;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.config.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(package.version.major),
                                      static_cast<guint64>(package.version.minor),
                                      static_cast<guint64>(package.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), driven);
}

}  // namespace

void allow_automation(WebKitWebContext* context, const ShellCore& core,
                      WebKitWebView* const* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  apply_automation_network(context);
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started), new Driven{&core, view},
      [](gpointer data, GClosure*) { delete static_cast<Driven*>(data); }, GConnectFlags{});
}

}  // namespace inkora::shell
