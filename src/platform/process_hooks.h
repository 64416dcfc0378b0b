#pragma once

namespace quenvira::platform {

// The process events the library's background work must follow. Each function pointer may be
// null; none of them may throw.
struct ProcessHooks {
  // At process exit, while every thread still runs, and before the TLS library tears itself
  // down: the handler stops and joins the library's threads.
  void (*AtExit)() = nullptr;
  // Around fork(): in the forking thread before, then in the parent after; in the child (which
  // has only the forking thread) after.
  void (*BeforeFork)() = nullptr;
  void (*AfterForkInParent)() = nullptr;
  void (*AfterForkInChild)() = nullptr;
};

// Installs the hooks for the rest of the process's life; call once, before the library starts
// its first thread. Returns false when the system refused (the library then runs without them).
//
// POSIX: AtExit goes through atexit(). atexit handlers run in reverse order of registration, so
// the TLS library is initialised first: its own exit cleanup is then registered before ours and
// runs after it. The fork hooks go through pthread_atfork().
//
// Windows (for the _win32 counterpart): ExitProcess ends every other thread before any DLL sees
// DLL_PROCESS_DETACH, so at that point there is nothing left to stop, and a lock one of those
// threads held stays locked for ever. The Windows version therefore installs no exit handler at
// all (or one that returns at once when the process is ending), and has no fork hooks.
bool InstallProcessHooks(const ProcessHooks& hooks);

// Keeps this library loaded until the process ends: later dlclose/FreeLibrary calls leave it in
// place and a later dlopen/LoadLibrary gets the same copy, so code that its threads run is never
// unmapped. Idempotent; false when the system refused.
// POSIX: dlopen of its own file with RTLD_NOLOAD | RTLD_NODELETE. Windows:
// GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN).
// Linked into an executable there is nothing to pin (the result may then be false).
bool PinThisLibrary();

}  // namespace quenvira::platform
