// The files of loaded modules, and the system's libraries taken from the system folder only.
#pragma once

#include <windows.h>

#include <string>

#include "host/core/error.h"
#include "host/windows/owners.h"

namespace zelnory::windows_host {

// The full path of a loaded module's file (nullptr: the executable's), however long it is:
// a path cut off at the buffer's end would name another file.
Result<std::wstring> ModuleFilePath(HMODULE module = nullptr);

// The folder of the executable's file, without a trailing separator.
Result<std::wstring> ExecutableFolder();

// A library of the system folder and nothing else. Named bare, a library is looked for in
// the executable's folder first, and a program started from a download folder shares it with
// whatever else was downloaded. Empty when it cannot be loaded; GetLastError says why.
Library LoadSystemLibrary(const wchar_t* name);

// A library by its absolute path, its own imports looked for beside it and in the system
// folder (the process's default search is the system folder alone).
Library LoadLibraryAt(const std::wstring& path);

}  // namespace zelnory::windows_host
