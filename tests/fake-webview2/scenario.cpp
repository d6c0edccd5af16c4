#include "tests/fake-webview2/scenario.h"

#include <cctype>
#include <charconv>
#include <cstdint>

#include "tests/fake-webview2/names.h"

namespace zelnory::fake_webview2 {
namespace {

// A word of a line: `value` or `name=value`; a value in double quotes takes JSON escapes.
struct Word {
    std::optional<std::string> name;
    std::string value;
};

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

std::optional<std::uint32_t> Hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
    if (error != std::errc{} || end != text.data() + at + 4) return std::nullopt;
    return value;
}

// Reads a quoted value starting at text[at] == '"'; `at` ends past the closing quote.
std::expected<std::string, std::string> Quoted(std::string_view text, std::size_t& at) {
    std::string out;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++at == text.size()) break;
        switch (text[at]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                auto code = Hex4(text, at + 1);
                if (!code) return std::unexpected("a \\u escape needs four hex digits");
                at += 4;
                if (*code >= 0xd800 && *code < 0xdc00 && text.substr(at + 1, 2) == "\\u") {
                    if (auto low = Hex4(text, at + 3); low && *low >= 0xdc00 && *low < 0xe000) {
                        *code = 0x10000 + ((*code - 0xd800) << 10) + (*low - 0xdc00);
                        at += 6;
                    }
                }
                AppendUtf8(out, *code);
                break;
            }
            default:
                return std::unexpected(std::string("unknown escape \\") + text[at]);
        }
    }
    return std::unexpected("a quoted value has no closing quote");
}

bool IsNameChar(char c) {
    return std::islower(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) || c == '-';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A word starting with '#' ends the line.
std::expected<std::vector<Word>, std::string> Words(std::string_view line) {
    std::vector<Word> words;
    std::size_t at = 0;
    while (true) {
        while (at < line.size() && IsSpace(line[at]))
            ++at;
        if (at == line.size() || line[at] == '#') return words;
        Word word;
        std::size_t name_end = at;
        while (name_end < line.size() && IsNameChar(line[name_end]))
            ++name_end;
        if (name_end > at && name_end < line.size() && line[name_end] == '=') {
            word.name = std::string(line.substr(at, name_end - at));
            at = name_end + 1;
        }
        if (at < line.size() && line[at] == '"') {
            auto value = Quoted(line, at);
            if (!value) return std::unexpected(value.error());
            if (at < line.size() && !IsSpace(line[at]))
                return std::unexpected("a quoted value must end its word");
            word.value = std::move(*value);
        } else {
            const std::size_t start = at;
            while (at < line.size() && !IsSpace(line[at]))
                ++at;
            word.value = std::string(line.substr(start, at - start));
        }
        words.push_back(std::move(word));
    }
}

std::optional<std::int64_t> Integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value > 0xffffffffull) {
        return std::nullopt;
    }
    return negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
}

struct NamedResult {
    const char* name;
    HRESULT value;
};

constexpr NamedResult kNamedResults[] = {
    {"E_FAIL", E_FAIL},
    {"E_ACCESSDENIED", E_ACCESSDENIED},
    {"E_INVALIDARG", E_INVALIDARG},
    {"E_NOINTERFACE", E_NOINTERFACE},
    {"E_NOTIMPL", E_NOTIMPL},
    {"E_OUTOFMEMORY", E_OUTOFMEMORY},
    {"E_POINTER", E_POINTER},
    {"E_UNEXPECTED", E_UNEXPECTED},
    {"E_ABORT", E_ABORT},
};

// Only a failure is accepted: a digit dropped from 0x80004005 reads as a success otherwise.
std::expected<HRESULT, std::string> FailingResult(std::string_view text) {
    for (const NamedResult& named : kNamedResults) {
        if (text == named.name) return named.value;
    }
    const auto number = Integer(text);
    if (!number || *number < INT32_MIN) {
        return std::unexpected("not an HRESULT: " + std::string(text));
    }
    const auto value = static_cast<HRESULT>(static_cast<std::uint32_t>(*number));
    if (!FAILED(value)) return std::unexpected(std::string(text) + " is not a failing HRESULT");
    return value;
}

std::expected<std::int64_t, std::string> Number(std::string_view text, std::int64_t low,
                                                std::int64_t high, std::string_view what) {
    const auto number = Integer(text);
    if (!number || *number < low || *number > high) {
        return std::unexpected(std::string(what) + " must be a number from " + std::to_string(low) +
                               " to " + std::to_string(high) + ", not " + std::string(text));
    }
    return *number;
}

std::expected<bool, std::string> Boolean(std::string_view text, std::string_view what) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::unexpected(std::string(what) + " must be true or false");
}

// The words after the keyword: positional ones in order, named ones taken by name; anything
// left over is a mistake in the file.
class Arguments {
public:
    explicit Arguments(std::vector<Word> words) {
        for (Word& word : words) {
            if (word.name) {
                named_.push_back({std::move(*word.name), std::move(word.value), false});
            } else {
                positional_.push_back(std::move(word.value));
            }
        }
    }

    std::expected<std::string, std::string> Positional(std::string_view what) {
        if (next_ >= positional_.size()) return std::unexpected("missing " + std::string(what));
        return positional_[next_++];
    }

    std::optional<std::string> OptionalPositional() {
        if (next_ >= positional_.size()) return std::nullopt;
        return positional_[next_++];
    }

    std::optional<std::string> Named(std::string_view name) {
        for (Option& option : named_) {
            if (!option.taken && option.name == name) {
                option.taken = true;
                return option.value;
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> AllNamed(std::string_view name) {
        std::vector<std::string> values;
        while (auto value = Named(name))
            values.push_back(*value);
        return values;
    }

    std::optional<std::string> Leftover() const {
        if (next_ < positional_.size()) return "unexpected word: " + positional_[next_];
        for (const Option& option : named_) {
            if (!option.taken) return "unexpected option: " + option.name + "=";
        }
        return std::nullopt;
    }

private:
    struct Option {
        std::string name;
        std::string value;
        bool taken;
    };
    std::vector<std::string> positional_;
    std::size_t next_ = 0;
    std::vector<Option> named_;
};

// Unwraps an expected inside a function returning std::expected<..., std::string>.
#define TAKE(variable, expression)                                           \
    auto variable##_taken = (expression);                                    \
    if (!variable##_taken) return std::unexpected(variable##_taken.error()); \
    auto variable = std::move(*variable##_taken)

std::expected<void, std::string> Configure(std::string_view keyword, Arguments& args,
                                           Config& config) {
    if (keyword == "fail") {
        TAKE(target, args.Positional("Interface.Method"));
        TAKE(result, args.Positional("HRESULT"));
        TAKE(value, FailingResult(result));
        const auto dot = target.find('.');
        if (dot == std::string::npos) return std::unexpected("write Interface.Method");
        const MethodLookup method = DeclaredMethod(target.substr(0, dot), target.substr(dot + 1));
        if (!method.declared) return std::unexpected(method.problem);
        config.fails[*method.declared] = value;
        return {};
    }
    if (keyword == "absent") {
        TAKE(name, args.Positional("interface name"));
        if (!ImplementedInterface(name))
            return std::unexpected("the stand-in implements no interface " + name);
        config.absent.insert(name);
        return {};
    }
    std::optional<HRESULT>* target = keyword == "export-fails"        ? &config.export_fails
                                     : keyword == "environment-fails" ? &config.environment_fails
                                     : keyword == "controller-fails"  ? &config.controller_fails
                                     : keyword == "script-fails"      ? &config.script_fails
                                                                      : nullptr;
    if (!target) return std::unexpected("unknown keyword " + std::string(keyword));
    TAKE(result, args.Positional("HRESULT"));
    TAKE(value, FailingResult(result));
    *target = value;
    return {};
}

bool IsConfiguration(std::string_view keyword) {
    return keyword == "fail" || keyword == "absent" || keyword == "export-fails" ||
           keyword == "environment-fails" || keyword == "controller-fails" ||
           keyword == "script-fails";
}

std::expected<RequestStep, std::string> Request(Arguments& args) {
    RequestStep step;
    TAKE(method, args.Positional("method"));
    TAKE(uri, args.Positional("URL"));
    step.method = method;
    step.uri = uri;
    for (const std::string& header : args.AllNamed("header")) {
        const auto colon = header.find(':');
        if (colon == std::string::npos || colon == 0)
            return std::unexpected("a header is written \"Name: value\"");
        std::string value = header.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        step.headers.push_back({header.substr(0, colon), value});
    }
    step.body = args.Named("body");
    if (auto context = args.Named("context")) {
        TAKE(number, Number(*context, 0, 16, "context"));
        step.context = static_cast<int>(number);
    }
    if (auto flag = args.OptionalPositional()) {
        if (*flag != "no-user-agent") return std::unexpected("unexpected word: " + *flag);
        step.user_agent = false;
    }
    return step;
}

std::expected<NavigationStep, std::string> Navigation(Arguments& args) {
    TAKE(outcome, args.Positional("ok or failed"));
    if (outcome == "ok") return NavigationStep{true, 0};
    if (outcome != "failed") return std::unexpected("navigation-completed ok | failed STATUS");
    TAKE(status_text, args.Positional("the web error status"));
    TAKE(status, Number(status_text, 0, INT32_MAX, "the web error status"));
    return NavigationStep{false, static_cast<int>(status)};
}

std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char kDigits[] = "0123456789abcdef";
            out += "\\u00";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::expected<MessageStep, std::string> Message(Arguments& args) {
    MessageStep step;
    step.text = args.Named("text");
    const auto json = args.Named("json");
    if (step.text.has_value() == json.has_value())
        return std::unexpected("a message has either text= or json=");
    step.json = step.text ? JsonQuoted(*step.text) : *json;
    step.document = args.Named("document");
    step.sender = args.Named("sender");
    if (auto fails = args.Named("document-fails")) {
        TAKE(value, FailingResult(*fails));
        step.document_fails = value;
    }
    if (auto fails = args.Named("sender-fails")) {
        TAKE(value, FailingResult(*fails));
        step.sender_fails = value;
    }
    if (auto objects = args.Named("objects")) {
        TAKE(count, Number(*objects, 0, 64, "objects"));
        step.objects = static_cast<unsigned>(count);
    }
    return step;
}

std::expected<PermissionStep, std::string> Permission(Arguments& args) {
    PermissionStep step;
    TAKE(kind, args.Positional("the permission kind"));
    TAKE(number, Number(kind, INT32_MIN, INT32_MAX, "the permission kind"));
    step.kind = static_cast<int>(number);
    step.uri = args.Named("uri");
    if (auto user = args.Named("user-initiated")) {
        TAKE(value, Boolean(*user, "user-initiated"));
        step.user_initiated = value;
    }
    return step;
}

std::expected<KeyStep, std::string> Key(Arguments& args) {
    KeyStep step;
    TAKE(kind, args.Positional("the key event kind"));
    TAKE(kind_number, Number(kind, 0, 3, "the key event kind"));
    TAKE(key, args.Positional("the virtual key"));
    TAKE(key_number, Number(key, 1, 254, "the virtual key"));
    TAKE(press, args.Positional("first or repeat"));
    if (press != "first" && press != "repeat")
        return std::unexpected("a key is pressed first or repeat, not " + press);
    step.kind = static_cast<int>(kind_number);
    step.virtual_key = static_cast<unsigned>(key_number);
    step.repeat = press == "repeat";
    return step;
}

std::expected<Action, std::string> StepAction(std::string_view keyword, Arguments& args) {
    if (keyword == "request") return Request(args);
    if (keyword == "navigation-completed") return Navigation(args);
    if (keyword == "message") return Message(args);
    if (keyword == "permission") return Permission(args);
    if (keyword == "key") return Key(args);
    if (keyword == "process-failed") {
        TAKE(kind, args.Positional("the process failure kind"));
        TAKE(number, Number(kind, INT32_MIN, INT32_MAX, "the process failure kind"));
        return ProcessFailedStep{static_cast<int>(number)};
    }
    if (keyword == "wait") {
        TAKE(ms, args.Positional("milliseconds"));
        TAKE(number, Number(ms, 0, 600000, "the wait"));
        return WaitStep{static_cast<unsigned>(number)};
    }
    if (keyword == "close") return CloseStep{};
    if (keyword == "spawn") {
        SpawnStep step;
        TAKE(program, args.Positional("the program"));
        step.words.push_back(std::move(program));
        while (auto word = args.OptionalPositional())
            step.words.push_back(std::move(*word));
        return step;
    }
    return std::unexpected("unknown keyword " + std::string(keyword));
}

#undef TAKE

}  // namespace

std::expected<Scenario, std::vector<ScenarioError>> ParseScenario(std::string_view text) {
    Scenario scenario;
    std::vector<ScenarioError> errors;
    int number = 0;
    while (!text.empty() || number == 0) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++number;
        while (!line.empty() && IsSpace(line.back()))
            line.remove_suffix(1);
        const auto fail = [&](std::string reason) {
            errors.push_back({number, std::string(line), std::move(reason)});
        };
        auto words = Words(line);
        if (!words) {
            fail(words.error());
            continue;
        }
        if (words->empty()) continue;
        if (words->front().name) {
            fail("a line starts with a keyword");
            continue;
        }
        const std::string keyword = words->front().value;
        words->erase(words->begin());
        Arguments args(std::move(*words));
        if (IsConfiguration(keyword)) {
            if (auto done = Configure(keyword, args, scenario.config); !done) {
                fail(done.error());
                continue;
            }
        } else {
            auto action = StepAction(keyword, args);
            if (!action) {
                fail(action.error());
                continue;
            }
            scenario.steps.push_back({number, std::string(line), std::move(*action)});
        }
        if (auto leftover = args.Leftover()) fail(*leftover);
    }
    if (!errors.empty()) return std::unexpected(std::move(errors));
    return scenario;
}

}  // namespace zelnory::fake_webview2
