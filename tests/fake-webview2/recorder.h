// The log of the stand-in: one JSON object a line, each written in one piece the moment it
// is complete, since the host may end the process at any instruction.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/windows/webview2_abi.h"

namespace zelnory::fake_webview2 {

std::string Utf8(std::wstring_view text);
std::wstring Wide(std::string_view utf8);
bool IsCleanUtf8(std::string_view bytes);  // valid UTF-8 without NUL

// JSON text of one value, in the forms the log uses.
std::string JsonText(std::string_view utf8);
std::string JsonText(std::wstring_view text);
std::string JsonText(LPCWSTR text);  // null stays null
std::string JsonBool(bool value);
std::string JsonNumber(std::int64_t value);
std::string JsonDouble(double value);
std::string JsonHresult(HRESULT value);                    // "0x80004005"
std::string JsonRect(const RECT& rect);                    // [left,top,right,bottom]
std::string JsonColour(zelnory::webview2::Colour colour);  // {"a":..,"r":..,"g":..,"b":..}
std::string JsonWindow(HWND window);                       // "0x1a2b"
std::string JsonPresence(const void* pointer);             // true, or null for a null pointer
std::string JsonPairs(const std::vector<std::pair<std::wstring, std::wstring>>& pairs);

struct Field {
    std::string name;
    std::string json;
};
using Fields = std::vector<Field>;
std::string JsonObject(const Fields& fields);
std::string JsonArray(const std::vector<std::string>& items);

// The thread that called the export is the UI thread of the run.
void SetUiThread(DWORD thread);
bool OnUiThread();
std::string ThreadTag();  // "ui" or "other"

// Writes {"kind":kind, ...fields} to the file named by ZELNORY_FAKE_WEBVIEW2_LOG; nothing
// when the variable is unset.
void Record(std::string_view kind, const Fields& fields);

// During DLL_PROCESS_DETACH a thread that held the lock may be gone with it.
void RecordWhileDetaching(std::string_view kind, const Fields& fields);

}  // namespace zelnory::fake_webview2
