/*
 * Checks that UserDataFolder joins a base folder and the file name of the executable with exactly
 * one separator, for Windows and Linux paths. The separator is a parameter, so both kinds are
 * tested on any platform.
 */
#include "host/core/run/user_data_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace zelnory {
namespace {

TEST(UserDataFolder, PutsTheExecutablesFileNameInTheBaseFolder) {
    struct Case {
        std::string executable;
        std::string base;
        char separator;
        std::string expected;
    };
    const std::string roaming = "C:\\Users\\u\\AppData\\Roaming";
    // Separators at the end of the base are dropped before one is added, so
    // "/home/u/.local/share//" gives no double slash and the root "/" gives "/zelnory". An empty
    // base gives the bare name, as a leading separator would point at the root. With a backslash
    // as separator, forward slashes in the executable's path still divide it.
    const Case cases[] = {
        {"C:\\Program Files\\Zelnory\\Zelnory.exe", roaming, '\\', roaming + "\\Zelnory.exe"},
        {"D:\\tools\\term.exe", roaming, '\\', roaming + "\\term.exe"},
        {"C:/Program Files/Zelnory/Zelnory.exe", roaming, '\\', roaming + "\\Zelnory.exe"},
        {"C:\\Zelnory.exe", roaming + "\\", '\\', roaming + "\\Zelnory.exe"},
        {"C:\\Zelnory.exe", "C:\\", '\\', "C:\\Zelnory.exe"},
        {"C:\\Program Files\\Zelnory\\Zelnory.exe", "", '\\', "Zelnory.exe"},
        {"/usr/bin/zelnory", "/home/u/.local/share", '/', "/home/u/.local/share/zelnory"},
        {"/usr/bin/zelnory", "/home/u/.local/share//", '/', "/home/u/.local/share/zelnory"},
        {"/usr/bin/zelnory", "/", '/', "/zelnory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable + " in \"" + c.base + "\"");
        EXPECT_EQ(UserDataFolder(c.executable, c.base, c.separator), c.expected);
    }
}

}  // namespace
}  // namespace zelnory
