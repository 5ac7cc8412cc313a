/*
 * Looks up a command by name and checks its arguments against the spec. It then runs the handler
 * inline or on a runtime task and passes the Answer to the responder. An exception derived from
 * std::exception becomes a rejection instead of escaping.
 */
#include "core/dispatcher.h"

#include <exception>
#include <string>

namespace ew {
namespace {

// A linear scan where the first match wins, so a duplicated name shadows any later entry.
const CommandSpec* find_command(std::span<const CommandSpec> commands, std::string_view name) {
  for (const auto& command : commands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

bool has_type(const nlohmann::json& value, ArgType type) {
  return type == ArgType::text ? value.is_string() : value.is_boolean();
}

// How the argument-error texts name an argument.
std::string argument_name(const CommandSpec& command, const ArgSpec& arg) {
  return "argument \"" + std::string(arg.key) + "\" of command " + std::string(command.name);
}

// The argument-error text, naming the argument and the command; nothing when the arguments fit.
std::optional<std::string> argument_error(const CommandSpec& command, const nlohmann::json& args) {
  for (const auto& arg : command.args) {
    // Arguments that are not an object, such as null or an array, report the first declared
    // argument as missing. A command with no arguments accepts anything.
    if (!args.is_object() || !args.contains(arg.key)) return "missing " + argument_name(command, arg);
    if (!has_type(args[std::string(arg.key)], arg.type)) {
      const char* expected = arg.type == ArgType::text ? "a string" : "true or false";
      return "invalid " + argument_name(command, arg) + ": expected " + expected;
    }
  }
  return std::nullopt;
}

Answer run_command(const CommandSpec& command, CommandContext& context, const nlohmann::json& args) {
  if (auto error = argument_error(command, args)) return Answer::reject(*error);
  try {
    return command.handler(context, args);
  } catch (const std::exception& error) {
    return Answer::reject(std::string("internal error: ") + error.what());
  }
}

}  // namespace

bool dispatch_command(std::span<const CommandSpec> commands, CommandContext& context, std::string_view name,
                      const nlohmann::json& args, Responder respond) {
  const CommandSpec* command = find_command(commands, name);
  if (command == nullptr) return false;
  if (command->kind == CommandKind::sync) {
    respond(run_command(*command, context, args));
    return true;
  }
  // The task keeps a pointer into the command table and a reference to context, so both must
  // outlive it. args is copied and respond is moved into the task.
  context.runtime.spawn([command, &context, args, respond = std::move(respond)] {
    respond(run_command(*command, context, args));
  });
  return true;
}

}  // namespace ew
