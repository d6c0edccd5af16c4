// Light or dark: the window follows the desktop's preference, read from the settings
// portal (org.freedesktop.appearance color-scheme) and kept up to date when it changes.
// Without a portal, GTK's own setting stays as the desktop left it.
#pragma once

namespace zelnory::linux_host {

void FollowDesktopColourScheme();

}  // namespace zelnory::linux_host
