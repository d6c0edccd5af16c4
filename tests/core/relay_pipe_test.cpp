/*
 * Runs a relay pipe without any sockets: the pipe's host functions are lambdas that write each
 * request into a list of short strings, and the tests play the host by reporting how reads, writes
 * and drains ended. A script of such events goes in, and the whole list of requests, in order, is
 * compared with the expected one. Every case begins with PipeStarted, since that call makes the
 * first reads that later events answer. The last test swaps the recording write for one that keeps
 * raw bytes, because masking can't be seen in the short strings.
 */
#include "host/core/relay/relay_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zelnory {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Must hold the longest input fed in one read, the 14 bytes of kTooBig, because Data requires the
// bytes to fit the span the pipe asked to fill.
constexpr std::size_t kBuffer = 64;

// A site's text frame (unmasked) and a page's (masked, with a mask of zeros), of `text`.
Bytes SiteFrame(std::string_view text) {
    // 0x81 is a final text frame. The size goes straight into the second byte, which works up to
    // 125 bytes only, as 126 and 127 announce a longer length field. "xyz" gives 2 + 3 = 5 bytes,
    // the "write down 5" expected below.
    Bytes frame{0x81, static_cast<std::uint8_t>(text.size())};
    frame.insert(frame.end(), text.begin(), text.end());
    return frame;
}
Bytes PageFrame(std::string_view text) {
    // 0x80 in the second byte says that a four-byte mask follows. A mask of zeros leaves the text
    // unchanged under XOR, so it can be appended as it is. "ab" gives 2 + 4 + 2 = 8 bytes, hence
    // "write up 8".
    Bytes frame{0x81, static_cast<std::uint8_t>(0x80 | text.size()), 0, 0, 0, 0};
    frame.insert(frame.end(), text.begin(), text.end());
    return frame;
}
// A page's binary frame whose length says more than the relay passes in one message.
const Bytes kTooBig{0x82, 0xff, 0, 0, 0, 0, 0x01, 0, 0, 1, 0, 0, 0, 0};
// A frame with an opcode no peer may send.
const Bytes kReservedOpcode{0x83, 0x00};

const char* Name(PipeSide side) {
    return side == PipeSide::Up ? "up" : "down";
}

// What the host is asked, written short; reads keep their buffer for the bytes fed to them.
struct Recorded {
    RelayPipe pipe;
    std::vector<std::string> calls;
    // The span of the latest read asked for on each way, not owned here. It is indexed by the
    // side's number, so the two sides must be 0 and 1.
    std::span<std::uint8_t> reading[2];

    Recorded() {
        // Holds `this`, and a copy of it sits in each handler below, so all of them write to this
        // object's list.
        const auto note = [this](std::string call) { calls.push_back(std::move(call)); };
        pipe.host = {
            .read =
                [this, note](PipeSide side, std::span<std::uint8_t> into) {
                    // Only remembers where the bytes should go. The read stays open until a test
                    // ends it through Data or PipeReadDone, as an asynchronous read would.
                    reading[static_cast<int>(side)] = into;
                    note(std::string{"read "} + Name(side));
                },
            .write =
                [note](PipeSide side, std::span<const std::uint8_t> bytes) {
                    // The low four bits of the first byte are the opcode, and 8 is a close, so
                    // 0x88 matches while 0x81 does not. The bytes must not be empty.
                    if ((bytes[0] & 0x0f) == 0x8) {  // a close frame: its code, unmasked
                        const bool masked = (bytes[1] & 0x80) != 0;
                        // The close code follows the two header bytes, or the four mask bytes
                        // after them when the frame is masked.
                        const int at = masked ? 6 : 2;
                        const int high = bytes[at] ^ (masked ? bytes[2] : 0);
                        const int low = bytes[at + 1] ^ (masked ? bytes[3] : 0);
                        // The code is sent high byte first. Masked with 1, 2, the code 1009 (0x03
                        // 0xf1) travels as 0x02 0xf3; undoing the mask gives 3 * 256 + 241 = 1009.
                        note(std::string{"close "} + Name(side) + " " +
                             std::to_string(high << 8 | low));
                    } else {
                        note(std::string{"write "} + Name(side) + " " +
                             std::to_string(bytes.size()));
                    }
                },
            .drain = [note](PipeSide side,
                            std::span<std::uint8_t>) { note(std::string{"drain "} + Name(side)); },
            .cancel_reads = [note] { note("cancel reads"); },
            .cancel_writes = [note] { note("cancel writes"); },
            .shut_sending = [note] { note("shut sending"); },
            .arm_closing_deadline =
                [note](unsigned seconds) { note("deadline " + std::to_string(seconds)); },
            .arm_left_timer =
                [note](PipeSide side, unsigned seconds) {
                    note(std::string{"left timer "} + Name(side) + " " + std::to_string(seconds));
                },
            .mask =
                [] {
                    // A fixed mask instead of a random one, so that the last test can spell out
                    // the masked bytes.
                    return std::array<std::uint8_t, 4>{1, 2, 3, 4};
                },
            .log_error = [note](std::string_view line) { note("log " + std::string{line}); },
            .free =
                [note](bool reset_page, bool reset_site) {
                    // Each flag adds its own words, so a plain "free" in an expected list also
                    // states that neither end is reset.
                    note(std::string{"free"} + (reset_page ? " reset page" : "") +
                         (reset_site ? " reset site" : ""));
                },
        };
    }
    // The handlers point at the object they were made in; those of a copy would still record into
    // the first one.
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;

    // Plays a finished read. A failed size check returns from this helper only, so the pipe is
    // then not told of the read and the test goes on.
    void Data(PipeSide side, const Bytes& bytes) {
        auto& into = reading[static_cast<int>(side)];
        ASSERT_LE(bytes.size(), into.size());
        // The copy has to come before PipeReadDone: the pipe looks at the bytes there and may ask
        // for its next read within the same call, which replaces the span in `reading`.
        std::copy(bytes.begin(), bytes.end(), into.begin());
        PipeReadDone(pipe, side, {.kind = PipeRead::Bytes, .count = bytes.size()});
    }
};

// One step of a case.
struct Step {
    // Each kind stands for one call in the switch of the test below. Drained and DrainedMore are
    // the same call with its last argument false or true.
    enum Kind {
        Data,
        End,
        Cancelled,
        Written,
        NotWritten,
        Drained,
        DrainedMore,
        Left,
        TooLong,
        Deadline
    } kind;
    // The defaults let a step name only what it needs; Deadline concerns the whole pipe and its
    // side is not looked at.
    PipeSide side = PipeSide::Up;
    Bytes bytes = {};
};

// A side names a direction, not an end: up carries the page's bytes to the site, down the site's
// to the page. So "read up" reads from the page while "write up" writes to the site, and a failed
// write up resets the site.
constexpr auto kUp = PipeSide::Up;
constexpr auto kDown = PipeSide::Down;

TEST(RelayPipe, EachSequenceOfEventsAsksTheHostForWhatItDecides) {
    struct Case {
        const char* name;
        // Bytes of the site that are already there when the pipe starts. When there are some,
        // "read down" must wait until they are written.
        Bytes early;
        std::vector<Step> steps;
        // The complete list, including the reads PipeStarted asks for before the first step.
        std::vector<std::string> calls;
        PipeState state;
    };
    // In the stuck write case, 81 01 78 goes out as "write down 3" and stays unfinished. Left
    // starts the 5 second timer, TooLong makes the pipe cancel its reads, and Deadline makes it
    // cancel the writes. Only after the write is reported as failed and both ways are drained does
    // "free reset page" follow.
    const Case cases[] = {
        {"frames pass each way, a way reading again once its bytes are written",
         {},
         {{Step::Data, kUp, PageFrame("ab")},
          {Step::Data, kDown, SiteFrame("xyz")},
          {Step::Written, kUp},
          {Step::Written, kDown}},
         {"read up", "read down", "write up 8", "write down 5", "read up", "read down"},
         PipeState::Open},
        {"the site's early bytes go first, before anything is read from it",
         SiteFrame("hi"),
         {{Step::Written, kDown}},
         {"read up", "write down 4", "read down"},
         PipeState::Open},
        {"half a frame header waits for the rest",
         {},
         {{Step::Data, kDown, {0x81}}, {Step::Data, kDown, {0x01, 'z'}}},
         {"read up", "read down", "read down", "write down 3"},
         PipeState::Open},
        {"a message over the limit: 1009 both ways, then both ends closed and the pipe goes",
         {},
         {{Step::Data, kUp, kTooBig},
          {Step::Cancelled, kDown},
          {Step::Written, kUp},
          {Step::Written, kDown},
          {Step::Drained, kUp},
          {Step::Drained, kDown}},
         {"read up", "read down",
          "log WebSocket relay: closed a WebSocket: the page sent a message over the limit",
          "cancel reads", "deadline 5", "close up 1009", "close down 1009", "shut sending",
          "drain up", "drain down", "free"},
         PipeState::Ended},
        {"a frame no peer may send: 1002, after the frames before it have passed",
         {},
         {{Step::Data, kDown,
           [] {
               // Both frames arrive in one read, 81 02 6f 6b 83 00. The first four bytes must
               // still reach the page, hence "write down 4" ahead of the closes. The case stops
               // with the closes unwritten, so "shut sending" is absent and the state is Ending.
               auto bytes = SiteFrame("ok");
               bytes.insert(bytes.end(), kReservedOpcode.begin(), kReservedOpcode.end());
               return bytes;
           }()},
          {Step::Written, kDown},
          {Step::Cancelled, kUp}},
         {"read up", "read down", "write down 4",
          "log WebSocket relay: closed a WebSocket: the site broke the protocol", "cancel reads",
          "deadline 5", "close down 1002", "close up 1002"},
         PipeState::Ending},
        {"one end leaves: no close of the relay's own, each end told, and what it still sends "
         "dropped",
         {},
         {{Step::End, kUp},
          {Step::Cancelled, kDown},
          {Step::DrainedMore, kDown},
          {Step::Drained, kDown}},
         {"read up", "read down", "cancel reads", "deadline 5", "shut sending", "drain down",
          "drain down", "free"},
         PipeState::Ended},
        {"an end whose bytes wait on a stuck write hangs up: the way ends in time all the same",
         {},
         {{Step::Data, kDown, SiteFrame("x")},
          {Step::Left, kDown},
          {Step::TooLong, kDown},
          {Step::Cancelled, kUp},
          {Step::Deadline},
          {Step::NotWritten, kDown},
          {Step::Drained, kUp},
          {Step::Drained, kDown}},
         {"read up", "read down", "write down 3", "left timer down 5", "cancel reads", "deadline 5",
          "cancel writes", "shut sending", "drain up", "drain down", "free reset page"},
         PipeState::Ended},
        {"a write that fails: the way is broken, its end is reset when the pipe goes",
         {},
         {{Step::Data, kUp, PageFrame("a")},
          {Step::NotWritten, kUp},
          {Step::Cancelled, kDown},
          {Step::Drained, kUp},
          {Step::Drained, kDown}},
         {"read up", "read down", "write up 7", "cancel reads", "deadline 5", "shut sending",
          "drain up", "drain down", "free reset site"},
         PipeState::Ended},
        {"an end that left once the pipe ends needs no timer",
         {},
         {{Step::End, kUp}, {Step::Left, kDown}},
         {"read up", "read down", "cancel reads", "deadline 5"},
         PipeState::Ending},
    };
    for (const auto& c : cases) {
        Recorded recorded;
        PipeStarted(recorded.pipe, c.early, false, kBuffer);
        for (const auto& step : c.steps) {
            auto& pipe = recorded.pipe;
            switch (step.kind) {
                case Step::Data:
                    recorded.Data(step.side, step.bytes);
                    break;
                case Step::End:
                    PipeReadDone(pipe, step.side, {.kind = PipeRead::End, .count = 0});
                    break;
                case Step::Cancelled:
                    PipeReadDone(pipe, step.side, {.kind = PipeRead::Cancelled, .count = 0});
                    break;
                case Step::Written:
                    PipeWriteDone(pipe, step.side, true);
                    break;
                case Step::NotWritten:
                    PipeWriteDone(pipe, step.side, false);
                    break;
                case Step::Drained:
                    PipeDrainDone(pipe, step.side, false);
                    break;
                case Step::DrainedMore:
                    PipeDrainDone(pipe, step.side, true);
                    break;
                case Step::Left:
                    PipePeerLeft(pipe, step.side);
                    break;
                case Step::TooLong:
                    PipeLeftTooLong(pipe, step.side);
                    break;
                case Step::Deadline:
                    PipeClosingDeadlinePassed(pipe);
                    break;
            }
        }
        // Comparing whole lists makes an extra, missing or misplaced request fail the case.
        EXPECT_EQ(recorded.calls, c.calls) << c.name;
        EXPECT_EQ(PipeStateText(recorded.pipe.state), PipeStateText(c.state)) << c.name;
    }
}

// The relay's close toward the site is masked, as a client's frames must be; toward the page
// it is not, as a server's must not be. Neither follows a close an end already sent.
TEST(RelayPipe, TheRelaysCloseIsMaskedTowardTheSiteOnlyAndNeverFollowsAClose) {
    Recorded recorded;
    std::vector<Bytes> written;
    // Replaced before the pipe starts, so that no write is missed. The bytes are copied because
    // the span is only a view of memory the test doesn't own.
    recorded.pipe.host.write = [&](PipeSide, std::span<const std::uint8_t> bytes) {
        written.emplace_back(bytes.begin(), bytes.end());
    };
    PipeStarted(recorded.pipe, {}, false, kBuffer);
    // the site closes; its close passes on, then it sends a frame over the limit
    recorded.Data(kDown, {0x88, 0x02, 0x03, 0xe8});
    PipeWriteDone(recorded.pipe, kDown, true);
    // The up way carries the page's bytes, so this frame comes from the page. It is a header
    // alone: 0xff announces an eight-byte length, here 0x01000001 or 16,777,217, and no payload
    // follows, so the pipe has to refuse it on the length.
    recorded.Data(kUp, kTooBig);
    PipeReadDone(recorded.pipe, kDown, {.kind = PipeRead::Cancelled, .count = 0});
    // Stops the test before written[1] could be out of range, and a third frame, such as a second
    // close toward the page, fails here too.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (Bytes{0x88, 0x02, 0x03, 0xe8}));  // the site's own close
    // toward the site: masked with the host's bytes; toward the page nothing more
    EXPECT_EQ(written[1], (Bytes{0x88, 0x82, 1, 2, 3, 4, 0x03 ^ 1, 0xf1 ^ 2}));
}

}  // namespace
}  // namespace zelnory
