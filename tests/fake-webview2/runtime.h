// The run as a whole: its scenario, its UI thread and the player of the steps.
#pragma once

#include <functional>
#include <string>

#include "tests/fake-webview2/browser.h"
#include "tests/fake-webview2/scenario.h"

namespace zelnory::fake_webview2 {

const Config& ActiveConfig();
const std::wstring& BrowserVersion();

// Runs the task on the UI thread from the stand-in's message window once the current call
// has returned, as the runtime itself calls back.
void Post(std::function<void()> task);

// A controller was created for the window: the steps play against its browser.
void BrowserCreated(Browser* browser);

// The first navigation starts the steps.
void NavigationStarted();

}  // namespace zelnory::fake_webview2
