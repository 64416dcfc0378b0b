#pragma once

namespace quenvira::test {

// Puts every process-wide holder of the library back as a fresh process has it: settings and
// their logger, API key, client table, folders, device identifier, managers' loggers, retry
// delay, tracker; and the environment variables that tests change. The unit tests' main calls it
// before each test, so that a test binary run as one process behaves as one process per test does.
void ResetProcessWideState();

}  // namespace quenvira::test
