// The shell's platform-neutral core: invoke key, bridge messages, routing, readers, page rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "inkora/shell/core.hpp"
#include "inkora/shell/render_probe.hpp"
#include "windowless_backend.hpp"

namespace inkora::shell {
namespace {

struct Answer {
  bool answered = false;
  bool ok = false;
  std::string body;
};

// Wraps a sink that writes into the given Answer by reference, so the Answer must outlive every
// call of the responder; `answered` lets a test tell "no answer yet" apart from a refusal.
Responder recording(Answer& a) {
  return Responder([&a](bool ok, std::string body) {
    a.answered = true;
    a.ok = ok;
    a.body = std::move(body);
  });
}

// Checks z85_encode against a fixed eight-byte vector with a known ten-character result, then
// checks that eight builders each make a twenty-character key.
TEST(Z85, EncodesTheReferenceVectorAndKeysAreFreshAndTwentyCharacters) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");

  // A set drops repeats, so a final size of eight means no two of the eight keys were equal.
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    const std::string key = Builder::with_defaults().invoke_key();
    EXPECT_EQ(key.size(), 20u);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 8u) << "a key repeated across builders";
}

// The expected results show what parse_bridge_message accepts: a string `key` equal to the
// expected one and a `name`, with `args` as an object, null or absent. An array `args`, a key
// differing by case or length, an empty or numeric key, a missing name, a top-level array and
// non-JSON are all refused.
TEST(BridgeMessage, AcceptsOnlyTheRightKey) {
  const std::string key = "0123456789abcdefghij";
  struct Case {
    const char* body;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"key":"0123456789abcdefghij","name":"load_boards","args":{}})", true},
      {R"({"key":"0123456789abcdefghij","name":"load_boards"})", true},
      {R"({"key":"0123456789abcdefghij","name":"load_boards","args":null})", true},
      {R"({"key":"0123456789abcdefghiJ","name":"load_boards","args":{}})", false},
      {R"({"key":"0123456789abcdefghi","name":"load_boards","args":{}})", false},
      {R"({"key":"","name":"load_boards","args":{}})", false},
      {R"({"name":"load_boards","args":{}})", false},
      {R"({"key":5,"name":"load_boards"})", false},
      {R"({"key":"0123456789abcdefghij","args":{}})", false},
      {R"({"key":"0123456789abcdefghij","name":"x","args":[1]})", false},
      {R"(["0123456789abcdefghij"])", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    auto r = parse_bridge_message(c.body, key);
    EXPECT_EQ(r.ok(), c.accepted) << c.body;
  }
  // Even a message that carries a key is refused when the expected key is empty.
  auto r = parse_bridge_message(R"({"key":"k","name":"n","args":{}})", "");
  EXPECT_FALSE(r.ok()) << "an empty expected key must never match";
}

// The accepted and refused depths bracket the nesting bound. Sixty arrays inside the args object
// inside the message make 62 levels and are accepted; 63 arrays make 65 levels and are refused.
TEST(BridgeMessage, ANestingPastTheBoundIsRefusedBeforeItIsRead) {
  const std::string key = "0123456789abcdefghij";
  struct Case {
    std::size_t depth;  // of the arrays inside "args"
    bool accepted;
    // With `in_string` set, ten million brackets sit inside a string value and must be accepted,
    // so the depth scan has to know where strings start and end.
    bool in_string = false;  // the brackets stand inside a text, which nests nothing
  };
  const Case cases[] = {
      {1, true},        {60, true},         {63, false},         {1000, false},
      {100'000, false}, {1'000'000, false}, {10'000'000, false}, {10'000'000, true, true},
  };
  for (const Case& c : cases) {
    // For a depth of 2 this gives "[[" and "]]", a balanced nest once joined.
    const std::string open(c.depth, '['), close(c.depth, ']');
    // The same brackets go in either as a string value of `t` or as its array value.
    const std::string args =
        c.in_string ? R"({"t":")" + open + close + R"("})" : R"({"t":)" + open + close + "}";
    const std::string body = R"({"key":")" + key + R"(","name":"save_boards","args":)" + args + "}";
    auto r = parse_bridge_message(body, key);
    EXPECT_EQ(r.ok(), c.accepted) << c.depth;
    if (!c.accepted) {
      // Refusals for depth give the same text as any other malformed message, whatever the depth.
      EXPECT_EQ(r.error(), "invoke refused: malformed message") << c.depth;
    }
  }
  // The shape seen to end the host: the key after the deep arguments.
  const std::string deep =
      R"({"args":)" + std::string(100'000, '[') + std::string(100'000, ']') + R"(,"key":"x"})";
  // The key comes last here, so a check of the key cannot refuse this body before the arguments
  // are scanned; the depth check has to refuse it.
  EXPECT_EQ(parse_bridge_message(deep, key).error(), "invoke refused: malformed message");
  // Escaped quotes keep a text open; brackets after it count again.
  const std::string escaped = R"({"key":")" + key + R"(","name":"n","args":{"t":"\"[[[["}})";
  // For this to be accepted, the backslash-quote must be kept inside the text, so the four
  // unclosed brackets after it are never counted as open arrays.
  EXPECT_TRUE(parse_bridge_message(escaped, key).ok());
}

// Each test gets a core with an empty authority and a handler that records every name it sees. The
// handler takes only save_boards, which needs a string `data`, and declines every other name by
// returning false.
class RouteTest : public ::testing::Test {
 protected:
  RouteTest() {
    // A fresh RuntimeAuthority has empty tables, so plug-in commands stay refused until a test
    // adds entries.
    core.context.authority = std::make_shared<RuntimeAuthority>();
    core.handle = make_app_handle(core);
    core.handler = [this](Invoke& invoke) {
      handled.push_back(invoke.name);
      if (invoke.name != "save_boards") return false;
      auto data = invoke.string_arg("data");
      if (!data) {
        // The error from string_arg is already phrased as "invalid args `data` for command ...",
        // which is the exact body the cases expect.
        invoke.responder.reject(data.error());
      } else {
        invoke.responder.resolve("null");
      }
      return true;
    };
  }

  // Routes one message from an origin labelled "main" for both window and webview; `local` chooses
  // between an app page and a remote page. The Answer is returned as it stands when route_invoke
  // returns, so only answers given during the call are seen.
  Answer route(std::string name, Json args = Json::object(), bool local = true) {
    Answer a;
    InvokeOrigin origin;
    origin.window_label = "main";
    origin.webview_label = "main";
    origin.local = local;
    origin.url = local ? "inkora://localhost/index.html" : "https://elsewhere.example/";
    route_invoke(core, BridgeMessage{std::move(name), std::move(args)}, origin, recording(a));
    return a;
  }

  ShellCore core;
  std::vector<std::string> handled;
};

// Names must match exactly. "SAVE_BOARDS" and "save_boards " fall through to "not found", and the
// name is echoed verbatim, which is why the trailing space gives two spaces before "not".
TEST_F(RouteTest, OwnCommandsReachTheHandlerAndUnhandledNamesAreNotFound) {
  struct Case {
    std::string name;
    Json args;
    bool ok;
    std::string body;
  };
  const Case cases[] = {
      {"save_boards", {{"data", "{}"}}, true, "null"},
      {"save_boards",
       {{"data", 5}},
       false,
       R"("invalid args `data` for command `save_boards`: invalid type: integer `5`, expected a string")"},
      {"save_boards",
       {{"data", nullptr}},
       false,
       R"("invalid args `data` for command `save_boards`: invalid type: null, expected a string")"},
      {"save_boards", Json::object(), false,
       R"("invalid args `data` for command `save_boards`: command save_boards missing required key data")"},
      {"SAVE_BOARDS", Json::object(), false, R"("Command SAVE_BOARDS not found")"},
      {"save_boards ", Json::object(), false, R"("Command save_boards  not found")"},
  };
  for (const auto& c : cases) {
    const Answer a = route(c.name, c.args);
    ASSERT_TRUE(a.answered) << c.name;
    EXPECT_EQ(a.ok, c.ok) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
  }
}

// A backend whose UI thread is the test's: what is posted to it waits until the test runs it.
class PostedBackend final : public testing::WindowlessBackend {
 public:
  // Queues the task instead of running it, so a test can observe the state between intake and
  // routing.
  void run_on_main(std::function<void()> fn) override {
    std::lock_guard l(mutex);
    posted.push_back(std::move(fn));
  }
  // Swaps the queue out under the lock and runs the tasks outside it. A task that posts again then
  // does not wait on the mutex, and what it posts waits for the next call.
  void run_posted() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard l(mutex);
      now.swap(posted);
    }
    for (auto& fn : now) fn();
  }
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
};

// Builds a JSON message and copies it into a NUL-terminated buffer owned by a shared_ptr. The
// array deleter is needed because the buffer comes from new[].
std::shared_ptr<const char> message_text(const std::string& key, const std::string& name,
                                         const std::string& data) {
  const std::string text = Json{{"key", key}, {"name", name}, {"args", {{"data", data}}}}.dump();
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return std::shared_ptr<const char>(copy, [](const char* p) { delete[] p; });
}

// Messages at least kOffThreadMessageBytes long are read on core.intake, and a short message
// arriving behind one is queued after it to keep the order. A wrong key is refused while reading,
// and routing happens only in tasks posted to the UI thread.
TEST_F(RouteTest, LongMessagesAreReadOffTheUiThreadAndNothingOvertakesThem) {
  PostedBackend backend;
  core.backend = &backend;
  core.key = "k";
  std::vector<std::thread::id> threads;
  core.handler = [&](Invoke& invoke) {
    handled.push_back(invoke.name);
    threads.push_back(std::this_thread::get_id());
    invoke.responder.resolve("null");
    return true;
  };
  InvokeOrigin origin;
  origin.local = true;
  // The JSON around this data makes the message longer than the data, so it is at least the
  // off-thread size.
  const std::string long_data(kOffThreadMessageBytes, 'x');
  auto receive = [&](const std::string& key, const std::string& name, const std::string& data,
                     Answer& a) {
    auto text = message_text(key, name, data);
    // The size passed excludes the terminating NUL.
    const std::size_t size = std::strlen(text.get());
    receive_message(core, std::move(text), size, origin, recording(a));
  };

  Answer first, second, refused, alone;
  receive("k", "first", long_data, first);
  receive("k", "second", "{}", second);  // short, but behind a long one
  receive("wrong", "third", long_data, refused);
  // Even "second", which is short, has not reached the handler, because it waits behind "first".
  EXPECT_TRUE(handled.empty());
  // The drain is bounded at ten seconds, so a reader that hangs fails the test instead of blocking
  // it.
  ASSERT_TRUE(core.intake.drain(std::chrono::seconds(10)));
  EXPECT_TRUE(handled.empty());  // routing waits for the UI thread
  backend.run_posted();
  EXPECT_EQ(handled, (std::vector<std::string>{"first", "second"}));
  // Every handler call ran on the test's thread, which means inside run_posted and not on the
  // intake worker.
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(first.answered && first.ok);
  EXPECT_TRUE(second.answered && second.ok);
  EXPECT_TRUE(refused.answered && !refused.ok);
  EXPECT_EQ(refused.body, R"("invoke refused: wrong invoke key")");

  receive("k", "alone", "{}", alone);  // nothing ahead: routed at once
  // This is checked before any run_posted, so with nothing queued the message was routed within
  // receive_message itself.
  EXPECT_EQ(handled.back(), "alone");
  EXPECT_TRUE(alone.answered);
}

// Same copy-into-owned-buffer as message_text, for text that is already built.
std::shared_ptr<const char> owned(const std::string& text) {
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return std::shared_ptr<const char>(copy, [](const char* p) { delete[] p; });
}

// A shell core whose UI thread is the test's, a handler that records what reaches it, and the
// POSTs of the bridge: the header's JSON and a body, read as the host reads one.
struct PostRig {
  // Every part uses key "k". The handler records each name and any string `data`, and always
  // resolves with "null".
  PostRig() {
    core.context.authority = std::make_shared<RuntimeAuthority>();
    core.handle = make_app_handle(core);
    core.backend = &backend;
    core.key = "k";
    core.handler = [this](Invoke& invoke) {
      handled.push_back(invoke.name);
      if (auto data = invoke.string_arg("data")) received.push_back(*data);
      invoke.responder.resolve("null");
      return true;
    };
  }
  // One script message in.
  void whole(const std::string& name) {
    const std::string text =
        Json{{"key", "k"}, {"name", name}, {"args", {{"data", "short"}}}}.dump();
    // Each Answer is heap-held, so its address stays fixed as the vector grows; the responder
    // keeps a reference to it.
    answers.push_back(std::make_unique<Answer>());
    // Whole messages arrive with a default-built origin.
    receive_message(core, owned(text), text.size(), InvokeOrigin{}, recording(*answers.back()));
  }
  Answer post_part(const Json& header, std::string body, bool local = true) {
    return post_raw(header.dump(), std::move(body), local);
  }
  // Gives the answer as it stands right after; `opened` counts the bodies asked for.
  Answer post_raw(const std::string& header, std::string body, bool local = true) {
    InvokeOrigin origin;
    origin.local = local;
    answers.push_back(std::make_unique<Answer>());
    // The opener runs only when the host chooses to read a body, and each call bumps `opened`.
    // Tests compare `opened` before and after to prove a refusal came before the body was read.
    BodyOpener open = [this, body = std::move(body)]() -> BodyReader {
      ++opened;
      // Records the free capacity of `into` before appending, then fails with the too-large error
      // once the text passes `limit`.
      return [this, body](std::string& into, std::size_t limit) -> Result<void> {
        rooms.push_back(into.capacity() - into.size());
        into += body;
        if (into.size() > limit) return err("invoke refused: message too large");
        return {};
      };
    };
    receive_post(core, header, std::move(open), origin, recording(*answers.back()));
    // A copy taken now; an answer given later, after settle, appears only through `answers`.
    return *answers.back();
  }
  // Part 0's header also names the command, gives the other arguments (`other` = 5) and names in
  // `text` the argument, "data", that the joined bodies become. Later parts carry only key, id,
  // seq and end.
  Answer part(std::int64_t id, std::int64_t seq, bool end, std::string body,
              const std::string& key = "k", bool local = true) {
    Json h{{"key", key}, {"id", id}, {"seq", seq}, {"end", end}};
    if (seq == 0) {
      h["name"] = "save_boards";
      h["args"] = Json{{"other", 5}};
      h["text"] = "data";
    }
    return post_part(h, std::move(body), local);
  }
  // Both steps are needed: draining finishes the reading on the intake queue, and routing runs
  // only when the posted UI tasks do.
  void settle() {
    ASSERT_TRUE(core.intake.drain(std::chrono::seconds(10)));
    backend.run_posted();
  }
  PostedBackend backend;
  ShellCore core;
  std::vector<std::string> handled;
  std::vector<std::string> received;
  std::vector<std::unique_ptr<Answer>> answers;
  int opened = 0;
  std::vector<std::size_t> rooms;  // free capacity of the text as each body was read onto it
};

// Quotes, escapes and non-ASCII text, to be cut at places that split escapes and characters.
const std::string kLongData = "é \"q\" \\ \n ж 😀 " + std::string(3000, 'x') + " end";

// Parts 0 to 2 of message 1 split kLongData at byte 5 and byte 25. With "before" and "after" as
// whole messages, the answers are indexed as 0 "before", 1 and 2 the first parts, 3 the last part,
// 4 "after".
TEST(Posts, ATextInBodiesIsJoinedAndRoutedOnceInOrderWithTheRest) {
  PostRig rig;
  const std::string_view text = kLongData;
  rig.whole("before");
  rig.part(1, 0, false, std::string(text.substr(0, 5)));  // inside "é" and the escapes' text
  rig.part(1, 1, false, std::string(text.substr(5, 20)));
  // The last part is not answered on arrival; its answer comes when the joined message is routed
  // during settle.
  EXPECT_FALSE(rig.part(1, 2, true, std::string(text.substr(25))).answered);
  rig.whole("after");  // behind the long one, so it waits for it
  rig.settle();
  EXPECT_EQ(rig.handled, (std::vector<std::string>{"before", "save_boards", "after"}));
  // The joined text must equal kLongData byte for byte, so a cut inside a character or escape
  // loses nothing.
  EXPECT_EQ(rig.received, (std::vector<std::string>{"short", kLongData, "short"}));
  for (std::size_t i : {1u, 2u}) {
    // Parts before the last are acknowledged with "null" as soon as they are taken.
    EXPECT_TRUE(rig.answers[i]->ok && rig.answers[i]->body == "null") << "part " << i;
  }
  EXPECT_TRUE(rig.answers[3]->answered && rig.answers[3]->ok) << "the last part carries the answer";
  // After the last part no message is left half sent.
  EXPECT_FALSE(rig.core.posts.open);

  // Posted whole: the body is the JSON of every argument, and must be an object.
  PostRig whole;
  // A post with no `text` field: its body is parsed as the whole argument object.
  const Json head{{"key", "k"}, {"id", 2}, {"seq", 0}, {"end", true}, {"name", "whole"}};
  whole.post_part(head, R"({"data":"w"})");
  // A second post with the same header, but its body is an array, so it is refused and never
  // reaches the handler.
  whole.post_part(head, "[1]");
  whole.settle();
  EXPECT_EQ(whole.handled, std::vector<std::string>{"whole"});
  EXPECT_EQ(whole.received, std::vector<std::string>{"w"});
  EXPECT_EQ(whole.answers.back()->body, R"("invoke refused: arguments must be an object")");
}

// Each case sends part 0, then an odd request, then parts 1 and 2. Refusals that leave the
// half-sent message alone let it complete. A skipped seq, a different id or a dropped page
// discards it, so parts 1 and 2 are refused as out of order and nothing runs.
TEST(Posts, AreRefusedBeforeTheirBodyIsReadAndAHalfSentMessageIsDropped) {
  const std::string_view text = kLongData;
  const std::string a(text.substr(0, 100)), b(text.substr(100, 1000)), c(text.substr(1100));
  const std::string out_of_order = R"("invoke refused: post out of order")";
  struct Case {
    const char* what;
    // Between the first and the second part; gives the answer to check, if any.
    std::function<std::optional<Answer>(PostRig&)> odd;
    std::string refusal;
    bool completes;  // the message still arrives whole afterwards
  };
  const Case cases[] = {
      {"a post with a wrong key changes nothing",
       [&](PostRig& r) { return r.part(1, 1, false, b, "K"); },
       R"("invoke refused: wrong invoke key")", true},
      {"a post from another page changes nothing",
       [&](PostRig& r) { return r.part(1, 1, false, b, "k", /*local=*/false); },
       R"("invoke refused: posts only from the app's pages")", true},
      {"a malformed header changes nothing",
       [&](PostRig& r) {
         // This header lacks seq and end.
         return r.post_part(Json{{"key", "k"}, {"id", 1}}, b);
       },
       R"("invoke refused: malformed post")", true},
      {"a part skipped drops the message", [&](PostRig& r) { return r.part(1, 2, false, b); },
       out_of_order, false},
      {"a part of another message drops it", [&](PostRig& r) { return r.part(2, 1, false, b); },
       out_of_order, false},
      {"the page gone drops the message",
       [&](PostRig& r) {
         // No request is made, so there is no answer to check.
         drop_pieces(r.core);
         return std::nullopt;
       },
       "", false},
  };
  for (const auto& kase : cases) {
    PostRig rig;
    rig.part(1, 0, false, a);
    const int opened = rig.opened;
    // Only where the odd step gave an answer: an unchanged `opened` proves the refused post's body
    // was never opened.
    if (const auto odd = kase.odd(rig)) {
      EXPECT_TRUE(odd->answered && !odd->ok) << kase.what;
      EXPECT_EQ(odd->body, kase.refusal) << kase.what;
      EXPECT_EQ(rig.opened, opened) << kase.what << ": its body was asked for";
    }
    // For the dropping cases this part is already refused when it arrives.
    const Answer second = rig.part(1, 1, false, b);
    rig.part(1, 2, true, c);
    rig.settle();
    if (kase.completes) {
      EXPECT_EQ(rig.received, std::vector<std::string>{kLongData}) << kase.what;
    } else {
      EXPECT_EQ(second.body, out_of_order) << kase.what;
      EXPECT_TRUE(rig.handled.empty()) << kase.what;
      EXPECT_EQ(rig.answers.back()->body, out_of_order) << kase.what;
    }
  }

  // A new message while one is half sent: the first is given up, the second arrives.
  PostRig rig;
  rig.part(1, 0, false, a);
  // Starting message 2 abandons message 1 without any refusal for it.
  rig.part(2, 0, false, a);
  rig.part(2, 1, false, b);
  rig.part(2, 2, true, c);
  rig.settle();
  EXPECT_EQ(rig.received, std::vector<std::string>{kLongData});
}

// Covers two cases: a declared `chars` count is refused outright when it is over the limit, and a
// text that crosses the limit while being read stops being read there.
TEST(Posts, ADeclaredTextGetsItsRoomOnceAndMoreThanTheHostHoldsIsReadNoFurther) {
  const auto first = [](std::uint64_t chars) {
    return Json{{"key", "k"},     {"id", 1},        {"seq", 0},
                {"end", false},   {"name", "save"}, {"args", Json::object()},
                {"text", "data"}, {"chars", chars}};
  };
  // Room for the declared text at three bytes a unit, made before the first body is read.
  PostRig room;
  // Declaring 1000 units means up to 3000 bytes at three bytes a unit, so the first read must
  // already find at least 3000 bytes of room.
  room.post_part(first(1000), std::string(1000, 'x'));
  room.part(1, 1, true, "");
  room.settle();
  ASSERT_FALSE(room.rooms.empty());
  EXPECT_GE(room.rooms.front(), 3000u);

  // A declared text longer than the host holds is refused unread.
  PostRig declared;
  // 101 declared units against a limit of 100 is refused from the header alone, so no body is
  // opened.
  declared.core.posted_limit = 100;
  const Answer refused = declared.post_part(first(101), "x");
  EXPECT_EQ(refused.body, R"("invoke refused: message too large")");
  EXPECT_EQ(declared.opened, 0);

  // Past the bound while read: the part that crossed it is refused, the later ones unread, and
  // nothing runs.
  PostRig big;
  big.core.posted_limit = 150;
  // With a limit of 150, part 0 brings the text to 100 bytes and passes; part 1 brings it to 200
  // and fails in the reader.
  big.part(1, 0, false, std::string(100, 'a'));
  const int opened = big.opened;
  big.part(1, 1, false, std::string(100, 'b'));
  big.settle();
  EXPECT_EQ(big.answers.back()->body, R"("invoke refused: message too large")");
  const Answer later = big.part(1, 2, true, "c");
  EXPECT_TRUE(later.answered && !later.ok);
  EXPECT_EQ(later.body, R"("invoke refused: message too large")");
  // Only part 1's body was opened after part 0; part 2 was refused without being read.
  EXPECT_EQ(big.opened, opened + 1) << "a part after the refusal was read";
  big.settle();
  EXPECT_TRUE(big.handled.empty());
}

// Depth in the header is refused as a malformed post; depth in a body of all the arguments is
// refused as a malformed message.
TEST(Posts, ADeepHeaderOrBodyIsRefusedBeforeItIsRead) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const std::string deep_args =
      R"({"key":"k","id":1,"seq":0,"end":true,"name":"save_boards","text":"data","args":{"x":)" +
      nested(65) + "}}";
  // No `text` field, so the body is the whole argument object.
  const std::string whole_head = R"({"key":"k","id":1,"seq":0,"end":true,"name":"whole"})";
  struct Case {
    const char* what;
    std::string header, body, refusal;
  };
  const Case cases[] = {
      {"arguments in the header", deep_args, "d", R"("invoke refused: malformed post")"},
      {"a header's own members, the key in it unread",
       R"({"key":"k","id":1,"seq":0,"end":true,"x":)" + nested(65) + "}", "d",
       R"("invoke refused: malformed post")"},
      {"a body of all the arguments", whole_head, R"({"x":)" + nested(65) + "}",
       R"("invoke refused: malformed message")"},
      {"the shape that ends a recursive reader", whole_head, R"({"x":)" + nested(100'000) + "}",
       R"("invoke refused: malformed message")"},
  };
  for (const Case& c : cases) {
    PostRig rig;
    rig.post_raw(c.header, c.body);
    rig.settle();
    EXPECT_TRUE(rig.handled.empty()) << c.what;
    EXPECT_EQ(rig.answers.back()->body, c.refusal) << c.what;
  }
  // As deep as any message may go still arrives.
  PostRig fine;
  // Sixty-three arrays inside the body object make 64 levels, which is still accepted, while 65
  // arrays above are refused.
  fine.post_raw(whole_head, R"({"data":"w","x":)" + nested(63) + "}");
  fine.settle();
  EXPECT_EQ(fine.received, std::vector<std::string>{"w"});
}

// bridge_script wraps the page script in an arrow function whose parameter is kBridgeSettingsName
// and calls it with a JSON object of settings. The key holds a quote, so it must be JSON-escaped
// and not spliced in as it is.
TEST(BridgeScript, WrapsThePageScriptAndHandsItTheHostsOwnSettings) {
  const std::string source = "install(inkoraBridgeSettings); // ${x} \"";
  const std::string script = bridge_script(source, "ab\"c", "main");
  const std::string head = "((" + std::string(kBridgeSettingsName) + ") => {\n";
  ASSERT_TRUE(script.starts_with(head + source + "\n})("));
  ASSERT_TRUE(script.ends_with(");\n"));
  // The settings start after the head, the source and the four characters "\n})(", and end before
  // the three characters ");\n".
  const std::size_t at = head.size() + source.size() + 4;
  const Json settings = Json::parse(script.substr(at, script.size() - at - 3));
  EXPECT_EQ(settings, (Json{{"handler", kBridgeHandler},
                            {"key", "ab\"c"},
                            {"label", "main"},
                            {"answers", "inkora://localhost/__answer/"},
                            {"postUrl", "inkora://localhost/__invoke"},
                            {"postHeader", kPostHeader},
                            {"postChars", kPostChars},
                            {"longText", kLongTextChars}}));
}

// The handler either writes its arguments back as JSON or reads `flag` as a boolean, so both
// failure paths meet the same bad input.
TEST_F(RouteTest, FailuresSayInPlainWordsWhatWasWrongWithTheData) {
  // A posted text may hold any bytes; a command that writes it as JSON, or reads it as a flag.
  core.handler = [](Invoke& invoke) {
    if (invoke.name == "writes") {
      invoke.responder.resolve(invoke.args.dump());
    } else {
      auto flag = invoke.bool_arg("flag");
      invoke.responder.reject(flag ? "a flag" : flag.error());
    }
    return true;
  };
  // A leading 0xff byte is never valid UTF-8.
  const std::string not_utf8 = "\xff" + std::string(100, 'x');
  struct Case {
    const char* name;
    Json args;
    std::string says;
  };
  // For "reads" the value is shown cut to 64 characters, the replaced byte plus 63 x's, then an
  // ellipsis, out of the 101 sent.
  const Case cases[] = {
      {"writes", {{"t", not_utf8}}, "command writes failed: a text in its data is not valid UTF-8"},
      {"reads",
       {{"flag", not_utf8}},
       "invalid args `flag` for command `reads`: invalid type: string \"\xef\xbf\xbd" +
           std::string(63, 'x') + "\"…, expected a boolean"},
  };
  for (const Case& c : cases) {
    const Answer a = route(c.name, c.args);
    EXPECT_FALSE(a.ok) << c.name;
    // Failure bodies are JSON-encoded strings, so the expected words are encoded the same way
    // before comparing.
    EXPECT_EQ(a.body, Json(c.says).dump()) << c.name;
  }
}

// From a remote page even the program's own command gets the ACL refusal, and the handler never
// sees it.
TEST_F(RouteTest, OwnCommandsFromARemotePageAreRefusedWithoutRunning) {
  const Answer a = route("save_boards", {{"data", "{}"}}, /*local=*/false);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.body, R"("Command save_boards not allowed by ACL")");
  EXPECT_TRUE(handled.empty());
}

// Named "window", so it gets "plugin:window|..." commands with only the part after the bar. It
// takes only set_fullscreen, and expects the permission result to be attached to the invoke before
// it runs.
class RecordingPlugin : public Plugin {
 public:
  explicit RecordingPlugin(std::vector<std::string>& calls) : calls_(calls) {}
  std::string name() const override { return "window"; }
  bool handle(std::string_view command, Invoke& invoke) override {
    calls_.emplace_back(command);
    if (command != "set_fullscreen") return false;
    EXPECT_TRUE(invoke.acl.has_value());
    invoke.responder.resolve("null");
    return true;
  }

 private:
  std::vector<std::string>& calls_;
};

// A plug-in command is checked against the authority before any plug-in is asked. Once allowed, it
// goes to the plug-in named between "plugin:" and the bar, and "not found" follows when that
// plug-in declines or none has the name.
TEST_F(RouteTest, PluginCommandsPassThePermissionCheckFirst) {
  std::vector<std::string> calls;
  core.plugins.push_back(std::make_unique<RecordingPlugin>(calls));

  // Empty tables: every plug-in command is refused and nothing runs.
  Answer a = route("plugin:window|set_fullscreen", {{"label", "main"}, {"value", true}});
  EXPECT_EQ(a.body, R"("Command plugin:window|set_fullscreen not allowed by ACL")");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(handled.empty()) << "plug-in names never reach the program's handler";

  ResolvedCommand entry;
  entry.windows = {"main"};
  core.context.authority->allowed_commands["plugin:window|set_fullscreen"] = {entry};
  core.context.authority->allowed_commands["plugin:window|is_maximized"] = {entry};
  a = route("plugin:window|set_fullscreen", {{"label", "main"}, {"value", true}});
  EXPECT_TRUE(a.ok);
  // is_maximized is allowed and reaches the plug-in, which declines it, so the answer is "not
  // found".
  a = route("plugin:window|is_maximized");
  EXPECT_EQ(a.body, R"("Command plugin:window|is_maximized not found")");
  core.context.authority->allowed_commands["plugin:nothing|x"] = {entry};
  // No plug-in is named "nothing", so this is "not found" and `calls` gains nothing.
  a = route("plugin:nothing|x");
  EXPECT_EQ(a.body, R"("Command plugin:nothing|x not found")");
  EXPECT_EQ(calls, (std::vector<std::string>{"set_fullscreen", "is_maximized"}));
}

// A command is allowed when an allowed entry matches the origin and no denied entry does. The two
// identical entries for is_fullscreen are both returned, hence 2. Labels match exactly, case
// included, unless a wildcard is given: "view-*" takes "view-1" but not "view". The remote entry
// needs a non-local origin whose URL fits its pattern, and main_local keeps the default `local`,
// which the cases show admits only local origins.
TEST(Authority, SelectsEntriesByContextAndLabel) {
  RuntimeAuthority auth;
  ResolvedCommand main_local;
  main_local.windows = {"main"};
  ResolvedCommand any_view;
  any_view.webviews = {"view-*"};
  ResolvedCommand remote;
  remote.local = false;
  remote.windows = {"*"};
  remote.remote_urls = {"https://*.inkora.example/*"};
  auth.allowed_commands["plugin:window|is_fullscreen"] = {main_local, main_local};
  auth.allowed_commands["plugin:webview|x"] = {any_view};
  auth.allowed_commands["plugin:app|version"] = {remote};
  auth.allowed_commands["plugin:app|name"] = {main_local};
  auth.denied_commands["plugin:app|name"] = {main_local};

  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    bool local;
    const char* url;
    std::size_t selected;  // 0 = refused
  };
  const Case cases[] = {
      {"plugin:window|is_fullscreen", "main", "main", true, "", 2},
      {"plugin:window|is_fullscreen", "Main", "Main", true, "", 0},
      {"plugin:window|is_fullscreen", "main2", "main2", true, "", 0},
      {"plugin:window|is_fullscreen", "main", "main", false, "https://x/", 0},
      {"plugin:window|set_title", "main", "main", true, "", 0},
      {"plugin:webview|x", "other", "view-1", true, "", 1},
      {"plugin:webview|x", "other", "view", true, "", 0},
      {"plugin:app|version", "main", "main", false, "https://a.inkora.example/page", 1},
      {"plugin:app|version", "main", "main", false, "https://inkora.example/page", 0},
      {"plugin:app|version", "main", "main", true, "", 0},
      {"plugin:app|name", "main", "main", true, "", 0},
  };
  for (const auto& c : cases) {
    // Fields in order: window label, webview label, local, URL.
    InvokeOrigin o{c.window, c.webview, c.local, c.url};
    auto r = auth.check_access(c.command, o);
    if (c.selected == 0) {
      ASSERT_FALSE(r.ok()) << c.command << " " << c.window;
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
      // resolve_access agrees with check_access and gives nothing for a refused command.
      EXPECT_FALSE(auth.resolve_access(c.command, o).has_value());
    } else {
      ASSERT_TRUE(r.ok()) << c.command << " " << c.window << " " << c.url;
      EXPECT_EQ(r.value().size(), c.selected) << c.command;
    }
  }
}

// manage keeps one value per type and names the type when a second one is given. get names the key
// it was asked for when the type is missing. The Builder reports the same clash at build time,
// after manage(5).manage(6).
TEST(StateMap, OneValuePerTypeAndErrorsNameTypeAndKey) {
  struct Locked {
    std::mutex mutex;
    int value = 7;
  };
  StateMap state;
  ASSERT_TRUE(state.manage(std::make_shared<Locked>()).ok());
  auto again = state.manage(std::make_shared<Locked>());
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("Locked"), std::string::npos) << again.error();
  auto found = state.get<Locked>("pending");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value()->value, 7);

  auto missing = state.get<int>("pending");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("`pending`"), std::string::npos) << missing.error();

  Builder b = Builder::with_defaults();
  b.manage(5).manage(6);
  auto built = b.build(AppContext{});
  ASSERT_FALSE(built.ok());
  EXPECT_NE(built.error().find("`int`"), std::string::npos) << built.error();
}

// Each thread holds its own copy of `r`, yet only one answer is given in all, so the copies share
// one answered state. A rejected text goes out as a JSON string, with the bad byte replaced.
TEST(Responder, AnswersOnceFromAnyThread) {
  std::atomic<int> answers{0};
  std::string first;
  Responder r([&](bool ok, std::string body) {
    if (answers++ == 0) first = (ok ? "ok " : "err ") + body;
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([r, i] { i % 2 ? r.resolve("1") : r.reject("e\"\xff"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers.load(), 1);
  EXPECT_TRUE(r.answered());
  EXPECT_TRUE(first == "ok 1" || first == "err \"e\\\"\xEF\xBF\xBD\"") << first;
}

// resolve_text uses the text sink when there is one and otherwise sends a JSON string. resolve and
// reject always use the JSON sink, and reject encodes its text. After the first answer, `once`
// ignores the resolve.
TEST(Responder, ATextGoesAsItselfWhereTheSinkTakesTextsElseAsJson) {
  std::vector<std::string> seen;
  const auto json_sink = [&](bool ok, std::string body) {
    seen.push_back((ok ? "json " : "error ") + body);
  };
  const auto text_sink = [&](std::string text) { seen.push_back("text " + text); };
  Responder(json_sink, text_sink).resolve_text("é \"q\" \\");
  Responder(json_sink).resolve_text("é \"q\" \\");
  Responder(json_sink, text_sink).resolve("[1]");
  Responder(json_sink, text_sink).reject("no");
  const Responder once(json_sink, text_sink);
  once.resolve_text("first");
  once.resolve("2");
  EXPECT_EQ(seen, (std::vector<std::string>{"text é \"q\" \\", R"(json "é \"q\" \\")", "json [1]",
                                            R"(error "no")", "text first"}));
}

// Fifty tasks on three workers must all finish within ten seconds, and none may run on the calling
// thread; `on_caller` is read after the Runtime is gone.
TEST(Runtime, RunsEveryTaskOnWorkers) {
  std::mutex m;
  std::condition_variable cv;
  int done = 0;
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  {
    Runtime rt(3);
    for (int i = 0; i < 50; ++i) {
      rt.spawn([&] {
        if (std::this_thread::get_id() == caller) on_caller = true;
        std::lock_guard l(m);
        ++done;
        cv.notify_all();
      });
    }
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return done == 50; }));
  }
  EXPECT_FALSE(on_caller);
}

// `at_once` goes above zero only if two tasks overlap, and `order` must come back as 0 to 199.
TEST(SerialQueue, RunsTasksOneAtATimeInOrderOffTheCaller) {
  SerialQueue q;
  std::vector<int> order;  // written by the worker only, read after the drain
  std::atomic<int> at_once{0};
  std::atomic<bool> overlapped{false}, on_caller{false};
  const auto caller = std::this_thread::get_id();
  for (int i = 0; i < 200; ++i) {
    q.post([&, i] {
      if (at_once++ != 0) overlapped = true;
      if (std::this_thread::get_id() == caller) on_caller = true;
      order.push_back(i);
      --at_once;
    });
  }
  ASSERT_TRUE(q.drain(std::chrono::seconds(10)));
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(on_caller);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[std::size_t(i)], i);
  // With nothing queued, a zero timeout still succeeds.
  EXPECT_TRUE(q.drain(std::chrono::milliseconds(0)));  // nothing left: no wait
}

// The first task drains from inside the worker. It must give up and return false at once rather
// than wait for itself, which would never end. The second task blocks until released, so the outer
// drain must time out and the third must not have run yet.
TEST(SerialQueue, DrainGivesUpOnAHangingTaskAndNeverWaitsForItself) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> from_inside{-1};
  std::atomic<bool> later_ran{false};
  {
    SerialQueue q;
    q.post([&] { from_inside = q.drain(std::chrono::seconds(10)) ? 1 : 0; });
    q.post([&] {  // a disk that does not answer
      std::unique_lock l(m);
      cv.wait(l, [&] { return release; });
    });
    q.post([&] { later_ran = true; });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(q.drain(std::chrono::milliseconds(100)));
    // The five-second bound shows the drain returned near its 100 ms timeout and did not wait on
    // the blocked task.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(from_inside.load(), 0);
    EXPECT_FALSE(later_ran);
    {
      std::lock_guard l(m);
      release = true;
    }
    cv.notify_all();
  }  // the destructor runs what is still queued
  EXPECT_TRUE(later_ran);
}

// The names "core" and "inkora" are refused at build, and the error names the one refused.
TEST(Builder, RefusesReservedPluginNames) {
  class Named : public Plugin {
   public:
    explicit Named(std::string n) : n_(std::move(n)) {}
    std::string name() const override { return n_; }

   private:
    std::string n_;
  };
  for (const char* name : {"core", "inkora"}) {
    Builder b = Builder::with_defaults();
    b.plugin(std::make_unique<Named>(name));
    auto built = b.build(AppContext{});
    ASSERT_FALSE(built.ok()) << name;
    EXPECT_NE(built.error().find(name), std::string::npos) << built.error();
  }
}

// argv[0] is skipped and unknown arguments are ignored. The GPU value "1" turns acceleration on
// and "0" off; an absent or empty value leaves the choice to measurement.
TEST(Options, AutomationFlagAndGpuSwitch) {
  struct Case {
    std::vector<std::string> args;
    const char* gpu;
    bool automation;
    std::optional<bool> accelerate;  // none: measured on the machine
  };
  const Case cases[] = {
      {{"inkora"}, nullptr, false, std::nullopt},
      {{"inkora", "--automation"}, nullptr, true, std::nullopt},
      {{"inkora", "--unknown", "--automation", "extra"}, "1", true, true},
      {{"--automation"}, "0", false, false},  // argv[0] is the program, never a flag
      {{"inkora"}, "", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const Options o = options_from(c.args, c.gpu);
    EXPECT_EQ(o.automation, c.automation);
    EXPECT_EQ(o.hardware_acceleration, c.accelerate);
  }
}

// Matching ignores case, since "LLVMPIPE" counts as software. An empty, blank or absent name is
// unknown.
TEST(RenderPace, RendererNamesBySoftwareOrHardware) {
  struct Case {
    std::optional<std::string_view> name;
    GlRenderer kind;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", GlRenderer::software},
      {"softpipe", GlRenderer::software},
      {"Software Rasterizer", GlRenderer::software},
      {"zink (lavapipe)", GlRenderer::software},
      {"Google SwiftShader", GlRenderer::software},
      {"D3D12 (Microsoft Basic Render Driver)", GlRenderer::software},
      {"LLVMPIPE", GlRenderer::software},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", GlRenderer::hardware},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)",
       GlRenderer::hardware},
      {"NVIDIA GeForce GTX 1050/PCIe/SSE2", GlRenderer::hardware},
      {"Mali-G52 (Panfrost)", GlRenderer::hardware},
      {"", GlRenderer::unknown},
      {"  ", GlRenderer::unknown},
      {std::nullopt, GlRenderer::unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_renderer(c.name), c.kind) << c.name.value_or("(none)");
  }
}

// Kept figures count only when their WebKit version and renderer match the current ones; otherwise
// measuring starts again. With a GPU and no figures, acceleration is on and measured first; with
// only `on` kept, off is measured next. Given both figures, off wins only when clearly faster: 40
// against 20 turns it off, 22 against 20 keeps it on.
TEST(RenderPace, NoTrialOnSoftwareOnlyMeasuredWhereTheresAGpu) {
  constexpr const char* gpu = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
  constexpr const char* cpu = "llvmpipe (LLVM 15.0.6, 256 bits)";
  struct Case {
    const char* kept;
    std::optional<std::string_view> renderer;
    bool accelerate, measure;
  };
  const Case cases[] = {
      // Software or unknown: off from the first start, nothing measured, whatever was kept.
      {"", cpu, false, false},
      {"", std::nullopt, false, false},
      {"", "", false, false},
      {"webkit=2.50.6\non=17\noff=60\n", cpu, false, false},  // kept before renderers were named
      {"webkit=2.50.6\nrenderer=llvmpipe (LLVM 15.0.6, 256 bits)\non=17\noff=60\n", cpu, false,
       false},
      // A GPU: on first, then off, then the faster.
      {"", gpu, true, true},
      {"webkit=2.50.6\nrenderer=llvmpipe (LLVM 15.0.6, 256 bits)\nchosen=off\n", gpu, true, true},
      {"webkit=2.50.6\nrenderer=Mesa Intel(R) UHD Graphics 620 (KBL GT2)\non=40\n", gpu, false,
       true},
      {"webkit=2.50.6\nrenderer=Mesa Intel(R) UHD Graphics 620 (KBL GT2)\non=40\noff=20\n", gpu,
       false, false},  // off clearly faster
      {"webkit=2.50.6\nrenderer=Mesa Intel(R) UHD Graphics 620 (KBL GT2)\non=22\noff=20\n", gpu,
       true, false},  // within the margin: WebKit's default
      {"webkit=2.50.6\nrenderer=Mesa Intel(R) UHD Graphics 620 (KBL GT2)\non=17\noff=60\n", gpu,
       true, false},
      // Measured afresh for another WebKit or another renderer.
      {"webkit=2.48.1\nrenderer=Mesa Intel(R) UHD Graphics 620 (KBL GT2)\non=40\noff=20\n", gpu,
       true, true},
      {"webkit=2.50.6\nrenderer=NVIDIA GeForce GTX 1050/PCIe/SSE2\non=40\noff=20\n", gpu, true,
       true},
      // Unreadable figures count as none.
      {"webkit=2.50.6\nrenderer=Mesa Intel(R) UHD Graphics 620 (KBL GT2)\non=nan\noff=-3\n", gpu,
       true, true},
      {"garbage", gpu, true, true},
  };
  for (const auto& c : cases) {
    const RenderChoice r = choose_acceleration(parse_render_pace(c.kept), "2.50.6", c.renderer);
    EXPECT_EQ(r.accelerate, c.accelerate) << c.kept << " / " << c.renderer.value_or("(none)");
    EXPECT_EQ(r.measure, c.measure) << c.kept << " / " << c.renderer.value_or("(none)");
    EXPECT_EQ(r.pace.webkit, "2.50.6");
    EXPECT_EQ(r.pace.renderer, c.renderer.value_or(""));
    // The chosen setting is kept in the pace so the next start can read it back.
    EXPECT_EQ(r.pace.chosen, c.accelerate);
  }
}

// A pace written as text and read back keeps every field. A renderer name is cut at its first
// newline, so "GPU\non=1" keeps only "GPU" and adds no `on` figure.
TEST(RenderPace, KeptTextAndBusyMedian) {
  const RenderPace pace{"2.50.6", "AMD Radeon RX 6600", 16.5, 41.25, false};
  const RenderPace back = parse_render_pace(render_pace_text(pace));
  EXPECT_EQ(back.webkit, pace.webkit);
  EXPECT_EQ(back.renderer, pace.renderer);
  EXPECT_EQ(back.on_ms, pace.on_ms);
  EXPECT_EQ(back.off_ms, pace.off_ms);
  EXPECT_EQ(back.chosen, pace.chosen);
  // A renderer's name can never add a line of its own (say "on=1") to the kept text.
  const RenderChoice odd = choose_acceleration({}, "2.50.6", "GPU\non=1");
  EXPECT_EQ(odd.pace.renderer, "GPU");
  EXPECT_EQ(parse_render_pace(render_pace_text(odd.pace)).on_ms, std::nullopt);
  // Pauses between bursts are idle time, not frames.
  EXPECT_EQ(busy_median_ms({16, 17, 900, 18, 2000, 17}), 17);
  // A slow mode's frames are frames.
  EXPECT_EQ(busy_median_ms({120, 150, 900, 140}), 140);
  // When every value counts as a pause, there is no median.
  EXPECT_EQ(busy_median_ms({900, 2000}), std::nullopt);
}

// An app URL needs the lowercase scheme, the host exactly "localhost" and no port. The CSP adds a
// script-src of 'self' and the given hashes, or stands alone when the base is empty. Content types
// follow the extension, with octet-stream for none.
TEST(Pages, OriginCspAndTypes) {
  struct Url {
    const char* url;
    bool app;
  };
  const Url urls[] = {
      {"inkora://localhost/index.html", true},  {"inkora://localhost", true},
      {"inkora://localhost.evil/x", false},     {"inkora://localhost:80/", false},
      {"https://localhost/index.html", false},  {"about:blank", false},
      {"INKORA://localhost/index.html", false},
  };
  for (const auto& u : urls) EXPECT_EQ(is_app_url(u.url), u.app) << u.url;

  EXPECT_EQ(page_csp("default-src 'self'; style-src 'self'", {"'sha256-a='", "'sha256-b='"}),
            "default-src 'self'; style-src 'self'; script-src 'self' 'sha256-a=' 'sha256-b='");
  EXPECT_EQ(page_csp("", {}), "script-src 'self'");

  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/inkora.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

// The data directory is an absolute path ending in the identifier; with no identifier the handle
// answers "unknown path".
TEST(AppHandle, DataDirIsUnderTheIdentifier) {
  ShellCore core;
  core.context.config.identifier = "com.brenlow.inkora";
  core.handle = make_app_handle(core);
  auto dir = core.handle->app_data_dir();
  // GLib reads XDG_DATA_HOME once per process; any absolute root with our identifier will do.
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir.value().filename(), "com.brenlow.inkora");
  EXPECT_TRUE(dir.value().is_absolute());
  core.context.config.identifier.clear();
  EXPECT_EQ(core.handle->app_data_dir().error(), "unknown path");
}

// A data home that is relative, empty or unset falls back to .local/share under home. A pictures
// folder that does not exist falls back to home's Pictures. Documents is found because the test
// made it, and Downloads is absent because it did not.
TEST(XdgFolders, RelativeDataHomeIgnoredAndHomeFoldersAsFallback) {
  char tmpl[] = "/tmp/inkora-folders-XXXXXX";
  // mkdtemp makes a fresh directory, so runs do not share folders; it is removed at the end.
  const std::filesystem::path home = ::mkdtemp(tmpl);
  for (const char* d : {"Pictures", "Documents", "named"})
    std::filesystem::create_directories(home / d);
  const std::string named = (home / "named").string();
  const std::string absent = (home / "absent").string();
  struct Case {
    const char* data_home;
    const char* pictures;
    std::filesystem::path data, pictures_dir;
  };
  const Case cases[] = {
      {"/srv/data", named.c_str(), "/srv/data", home / "named"},
      {"relative/data", nullptr, home / ".local/share", home / "Pictures"},
      {"", absent.c_str(), home / ".local/share", home / "Pictures"},
      {nullptr, nullptr, home / ".local/share", home / "Pictures"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_home ? c.data_home : "(unset)");
    FolderFacts facts;
    facts.data_home = c.data_home;
    facts.home = home;
    facts.pictures = c.pictures;
    const Folders f = xdg_folders(facts);
    EXPECT_EQ(f.data, c.data);
    EXPECT_EQ(f.pictures, c.pictures_dir);
    EXPECT_EQ(f.documents, home / "Documents");
    EXPECT_EQ(f.downloads, std::nullopt);  // no ~/Downloads here
  }
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace inkora::shell
