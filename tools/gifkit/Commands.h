#pragma once

// Every gifkit command. A new command is a source file defining its Command,
// its manual section beside it (NameCommand.md, included from
// docs/gifkit.1.md), a line here, a line in main.cpp's table and one in
// CMakeLists.txt.

#include "tools/gifkit/CommandSupport.h"

namespace gifkit {

extern const Command kInfoCommand;
extern const Command kDecodeCommand;
extern const Command kCopyCommand;
extern const Command kReduceCommand;
extern const Command kCoalesceCommand;
extern const Command kGenerateCommand;
extern const Command kOptimizeCommand;

}  // namespace gifkit
