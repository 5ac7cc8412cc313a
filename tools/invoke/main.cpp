// emberwake-invoke NAME [ARGS-JSON]: runs one page command headless, as the launcher would, and
// prints every event it emits ("event NAME JSON") and then its answer ("resolve JSON" or
// "reject JSON"). A development tool for tests and maintainers. Exits 0 once the command has
// answered and every line was written, 1 when a line could not be written, 2 when the name is not a
// command.
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "app/command_list.h"
#include "app/launcher_state.h"
#include "core/shell_port.h"

namespace {

constexpr int kOutputLost = 1;
constexpr int kNotOnList = 2;
constexpr int kUsage = 64;

class PrintingShell final : public ew::ShellPort {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    print("event " + std::string(event) + " " + payload.dump());
  }
  void request_exit(int code) override { print("exit " + std::to_string(code)); }
  // The folder picker reads the chosen folder from standard input; an empty line cancels.
  std::optional<std::string> pick_folder() override {
    std::string line;
    if (!std::getline(std::cin, line) || line.empty()) return std::nullopt;
    return line;
  }
  // A line that cannot be written is remembered, and the next one is tried all the same.
  void print(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::cout << line << std::endl;  // NOLINT(performance-avoid-endl): each event as it happens
    if (!std::cout) {
      lost_ = true;
      std::cout.clear();
    }
  }
  bool lost() {
    std::lock_guard lock(mutex_);
    return lost_;
  }

 private:
  std::mutex mutex_;
  bool lost_ = false;
};

}  // namespace

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): a throw here is a bug, ended loudly
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: emberwake-invoke NAME [ARGS-JSON]\n"
                 "exits 0 when the command answered and every line was written, 1 when a line could\n"
                 "not be written, 2 when NAME is not a command\n";
    return kUsage;
  }
  auto args = nlohmann::json::object();
  if (argc == 3) {
    args = nlohmann::json::parse(argv[2], nullptr, false);
    if (args.is_discarded()) {
      std::cerr << "emberwake-invoke: the arguments are not JSON\n";
      return kUsage;
    }
  }

  PrintingShell shell;
  const auto state = ew::setup_state(shell);

  std::promise<ew::Answer> answered;
  const bool dispatched =
      ew::dispatch_command(ew::command_list(), state->context, argv[1], args,
                           [&answered](ew::Answer answer) { answered.set_value(std::move(answer)); });
  if (!dispatched) {
    std::cerr << "emberwake-invoke: no command named " << argv[1] << "\n";
    return kNotOnList;
  }
  const auto answer = answered.get_future().get();
  shell.print((answer.resolved ? "resolve " : "reject ") + answer.page_text());
  // Tasks the command left behind (prefetches, timers) are abandoned, as at the launcher's exit.
  std::_Exit(shell.lost() ? kOutputLost : 0);
}
