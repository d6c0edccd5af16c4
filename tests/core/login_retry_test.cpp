/*
 * Checks which failed page loads earn another try after a login, by replaying lists of host events
 * against a fresh LoginRetry. Retries turns the events into calls on that one shared mark and
 * collects a true or false for each failure; the table sets the expected answers beside the
 * events. Order decides the result: an answer allows one try, and a commit or a failure, even of
 * another server, uses it up.
 */
#include "host/core/session/login_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelnory {
namespace {

// Events as the host reports them, and whether each failed load is tried again.
struct Event {
    enum Kind { Answered, Committed, Failed } kind;
    // Host and port go unused for Committed, since LoadCommitted takes neither; the table passes
    // an empty host and 0 there.
    std::string host;
    int port = 0;
};

std::vector<bool> Retries(const std::vector<Event>& events) {
    LoginRetry retry;
    std::vector<bool> retried;
    for (const auto& event : events) {
        switch (event.kind) {
            case Event::Answered:
                LoginAnswered(retry, event.host, event.port);
                break;
            case Event::Committed:
                LoadCommitted(retry);
                break;
            case Event::Failed:
                // Only failures add to the result, so answered, failed, failed gives {true,
                // false}: the first failure spends the mark that the second would need.
                retried.push_back(RetryFailedLoad(retry, event.host, event.port));
                break;
        }
    }
    return retried;
}

TEST(LoginRetry, AFailedLoadRightAfterALoginIsTriedOnceMore) {
    struct Case {
        std::string name;
        std::vector<Event> events;
        std::vector<bool> retried;
    };
    const Case cases[] = {
        {"once, then the failure is shown",
         {{Event::Answered, "127.0.0.1", 7681},
          {Event::Failed, "127.0.0.1", 7681},
          {Event::Failed, "127.0.0.1", 7681},
          {Event::Failed, "127.0.0.1", 7681}},
         {true, false, false}},
        {"no login answered", {{Event::Failed, "127.0.0.1", 7681}}, {false}},
        {"the page came: a later failure is the server's",
         {{Event::Answered, "127.0.0.1", 7681},
          {Event::Committed, "", 0},
          {Event::Failed, "127.0.0.1", 7681}},
         {false}},
        {"another server's failure uses the mark up",
         {{Event::Answered, "127.0.0.1", 7681},
          {Event::Failed, "127.0.0.1", 7682},
          {Event::Failed, "127.0.0.1", 7681}},
         {false, false}},
        {"another host",
         {{Event::Answered, "a.example", 443}, {Event::Failed, "b.example", 443}},
         {false}},
        {"host names have no case",
         {{Event::Answered, "Ttyd.Example", 443}, {Event::Failed, "ttyd.example", 443}},
         {true}},
        {"each new answer allows one more try",
         {{Event::Answered, "127.0.0.1", 7681},
          {Event::Failed, "127.0.0.1", 7681},
          {Event::Answered, "127.0.0.1", 7681},
          {Event::Failed, "127.0.0.1", 7681},
          {Event::Failed, "127.0.0.1", 7681}},
         {true, true, false}},
    };
    for (const auto& c : cases) {
        // Whole vectors are compared, so an answer too many or too few fails as well.
        EXPECT_EQ(Retries(c.events), c.retried) << c.name;
    }
}

}  // namespace
}  // namespace zelnory
