#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The headless mastering command: parses the arguments, masters or analyses each input with
// the program's own pipeline and writer, and reports on the given streams.
// Returns 0 when every input succeeded, 1 when some input failed, 2 for bad usage.
int runRenderCommand (const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal);
