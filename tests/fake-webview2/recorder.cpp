/*
 * Turns events into JSON lines and appends them to the log, and supplies the text conversions and
 * formatters that callers build their fields from. The Json functions return finished JSON text,
 * so a Field carries its value ready made and JsonObject and JsonArray join values without
 * escaping them again. Record and RecordWhileDetaching build the whole line first and then pass it
 * to Write, which opens the file on first use. The lock guards that file state between threads.
 * SetUiThread has to run before ThreadTag can answer "ui".
 */
#include "tests/fake-webview2/recorder.h"

#include <cstdio>
#include <cstdlib>

namespace zelnory::fake_webview2 {
namespace {

SRWLOCK log_lock = SRWLOCK_INIT;
HANDLE log_file = INVALID_HANDLE_VALUE;
// Set on the first attempt whether or not the file opens, so the variable is read once and a
// failed open is not retried; later lines are then dropped in Write.
bool log_opened = false;
DWORD ui_thread = 0;

// Appends, so that each line lands in one write at the end whatever else the file holds.
HANDLE LogFile() {
    if (!log_opened) {
        log_opened = true;
        wchar_t path[MAX_PATH * 4];
        const DWORD length =
            GetEnvironmentVariableW(L"ZELNORY_FAKE_WEBVIEW2_LOG", path, MAX_PATH * 4);
        // Zero means unset or empty. When the buffer is too small the call returns the size it
        // needs, which is at least the buffer's, so a path too long to fit leaves the log off.
        if (length > 0 && length < MAX_PATH * 4) {
            log_file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
    }
    return log_file;
}

std::string Line(std::string_view kind, const Fields& fields) {
    Fields all;
    all.reserve(fields.size() + 1);
    all.push_back({"kind", JsonText(kind)});
    all.insert(all.end(), fields.begin(), fields.end());
    return JsonObject(all) + "\n";
}

// WriteFile hands the line to the system at once: nothing stays in a buffer of ours that an
// ExitProcess could drop.
void Write(const std::string& line) {
    const HANDLE file = LogFile();
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    // The first call only measures and the second fills. The length is passed explicitly, so no
    // terminator is counted and the view need not end in one.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

bool IsCleanUtf8(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) return false;
    // Has to come before the conversion, which returns 0 for empty input just as it does for
    // invalid bytes.
    if (bytes.empty()) return true;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::string JsonText(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string JsonText(std::wstring_view text) {
    return JsonText(std::string_view(Utf8(text)));
}

std::string JsonText(LPCWSTR text) {
    return text ? JsonText(std::wstring_view(text)) : "null";
}

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

std::string JsonNumber(std::int64_t value) {
    return std::to_string(value);
}

std::string JsonDouble(double value) {
    char text[32];
    // Seventeen significant digits bring a finite double back exactly when parsed; 0.1 is written
    // as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string JsonHresult(HRESULT value) {
    char text[16];
    std::snprintf(text, sizeof text, "\"0x%08lx\"",
                  static_cast<unsigned long>(static_cast<ULONG>(value)));
    return text;
}

std::string JsonRect(const RECT& rect) {
    return JsonArray({JsonNumber(rect.left), JsonNumber(rect.top), JsonNumber(rect.right),
                      JsonNumber(rect.bottom)});
}

std::string JsonColour(zelnory::webview2::Colour colour) {
    return JsonObject({{"a", JsonNumber(colour.A)},
                       {"r", JsonNumber(colour.R)},
                       {"g", JsonNumber(colour.G)},
                       {"b", JsonNumber(colour.B)}});
}

std::string JsonWindow(HWND window) {
    char text[24];
    std::snprintf(text, sizeof text, "\"0x%llx\"",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    return text;
}

std::string JsonPresence(const void* pointer) {
    return pointer ? "true" : "null";
}

std::string JsonPairs(const std::vector<std::pair<std::wstring, std::wstring>>& pairs) {
    std::vector<std::string> items;
    for (const auto& [name, value] : pairs)
        items.push_back(JsonArray({JsonText(name), JsonText(value)}));
    return JsonArray(items);
}

std::string JsonObject(const Fields& fields) {
    std::string out = "{";
    for (const Field& field : fields) {
        // A size above 1 means that something already follows the opening brace, so the first
        // field gets no comma.
        if (out.size() > 1) out += ",";
        out += JsonText(field.name) + ":" + field.json;
    }
    return out + "}";
}

std::string JsonArray(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) {
        if (out.size() > 1) out += ",";
        out += item;
    }
    return out + "]";
}

void SetUiThread(DWORD thread) {
    ui_thread = thread;
}

bool OnUiThread() {
    return GetCurrentThreadId() == ui_thread;
}

std::string ThreadTag() {
    return OnUiThread() ? "ui" : "other";
}

void Record(std::string_view kind, const Fields& fields) {
    // Built before the lock is taken, so other threads wait only for the write and, the first
    // time, for the open.
    const std::string line = Line(kind, fields);
    AcquireSRWLockExclusive(&log_lock);
    Write(line);
    ReleaseSRWLockExclusive(&log_lock);
}

void RecordWhileDetaching(std::string_view kind, const Fields& fields) {
    const std::string line = Line(kind, fields);
    // Tries instead of waiting, because a lock whose holder is gone would never be released. The
    // line is written either way, and the lock is given back only if this call took it.
    const bool locked = TryAcquireSRWLockExclusive(&log_lock);
    Write(line);
    if (locked) ReleaseSRWLockExclusive(&log_lock);
}

}  // namespace zelnory::fake_webview2
