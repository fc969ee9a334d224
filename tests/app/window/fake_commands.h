#pragma once
// Commands of a fake command table for the window tests; the window only carries them.
#include "window/shell_hooks.h"

namespace zptest {

// "text" → args.say as text; "nothing" → null; "truth" → true; "args" → the arguments as given; "later" → "spät",
// answered from another thread; "fail" → fails with "Absichtlich fehlgeschlagen"; anything else fails with
// "Command <name> not found", as the real table does.
zp::window::CommandHandler fakeCommands();

}  // namespace zptest
