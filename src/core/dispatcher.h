#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/command_context.h"

namespace ew {

enum class CommandKind { sync, async };
enum class ArgType { text, flag };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// Runs a command whose arguments were already checked against its ArgSpecs.
using CommandHandler = Answer (*)(CommandContext& context, const nlohmann::json& args);

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::vector<ArgSpec> args;
  CommandHandler handler;
};

// Finds the name in commands, byte for byte; returns false for a name off the list (the shell
// rejects it). A synchronous command has answered when this returns; an asynchronous one answers
// from a task.
bool dispatch_command(std::span<const CommandSpec> commands, CommandContext& context, std::string_view name,
                      const nlohmann::json& args, Responder respond);

}  // namespace ew
