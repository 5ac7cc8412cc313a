#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/launcher_state.h"
#include "core/shell_port.h"
#include "platform/result.h"
#include "shell/allow_list.h"
#include "shell/app_context.h"

namespace ew {

// The window shell: one frameless window with a web view on the embedded page, the script
// bridge, the page's window operations and events, exit, and the folder picker.
class GtkShell final : public ShellPort {
 public:
  // Connects to the display; fails with a description when there is none.
  static Result<std::unique_ptr<GtkShell>, std::string> build(AppContext context);

  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Creates the window "main" on the page, runs the start-up hook, then serves the page until
  // the process ends. Never returns.
  [[noreturn]] void run();

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void request_exit(int code) override;
  std::optional<std::string> pick_folder() override;

 private:
  explicit GtkShell(AppContext context) : app_(std::move(context)) {}

  void create_window();
  void handle_call(JSCValue* message, WebKitScriptMessageReply* reply);
  nlohmann::json run_operation(ShellOperation operation, const nlohmann::json& args, bool& ok);
  void deliver_event(const std::string& event, const std::string& payload_json);

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer);

  AppContext app_;
  std::unique_ptr<LauncherState> state_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;

  // The last press of a mouse button in the web view: where a window drag starts from.
  struct Press {
    int button = 1;
    int x_root = 0;
    int y_root = 0;
    std::uint32_t time = GDK_CURRENT_TIME;
  } last_press_;

  std::map<std::int64_t, std::string> listeners_;  // listener id -> event name
  std::int64_t next_listener_ = 1;
};

}  // namespace ew
