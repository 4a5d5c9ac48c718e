#pragma once

// A test program that dies by SIGSEGV, SIGBUS, SIGABRT or SIGILL prints where, before it dies: the
// signal, the faulting address and a symbolised backtrace on standard error (through the LLVM
// symbolizer when the machine has it, else the dynamic symbols glibc knows). Every test program
// installs it before main() (tests/support/entry); a signal that already has a handler keeps it, so a
// sanitizer's own report stays as it is.

namespace orv::test {

// Installs the handler for the signals above that have none yet; later calls do nothing.
void installCrashTrace();

}  // namespace orv::test
