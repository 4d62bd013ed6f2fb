#pragma once

namespace maralen {

// Replaces the process's message handler with one that drops debug and
// info lines, so the application's diagnostics reach no console or file.
// Warnings and worse are still written to standard error.
void installDebugPrintFilter();

}  // namespace maralen
