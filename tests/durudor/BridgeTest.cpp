/*
 * Tests the bridge between a web page and the editor. It covers the VEDE::Editor base and default
 * implementation, and MetaCallHandler, which turns page requests into editor calls and answers
 * with a resolvePromise script line. It also covers OrraPostMessageHandler, which turns selection
 * messages into a callback, and the page-message limits on depth, size, indentation and logging.
 * Requests are built as JSON text with request and wrap, sent through a fresh handler each time,
 * and compared with text built by resolved. RecordingEditor lists each call that reaches it, while
 * the reply string shows whether the handler answered at all.
 */
#include "DurUDOr/MetaCallHandler.h"
#include "DurUDOr/OrraPostMessageHandler.h"
#include "DurUDOr/PageMessage.h"
#include "DurUDOr/Private/Source/VEDE/Editor.h"
#include "DurUDOr/Private/Source/VEDEDefaultImpl/VEDEDefaultEditorImpl.h"
#include "helpers/JsonDepth.h"

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;

namespace {

// Records what reached it and answers like a small editor.
class RecordingEditor : public VEDE::Editor {
public:
    // Each call's name and arguments as text, in arrival order.
    std::vector<std::string> calls;
    // What close returns, so tests can pass any error back through the handler.
    VEDE::Error closeResult = VEDE::Error::OK;

    VEDE::Error postMessage(const std::string& message, std::string* reply) override
    {
        calls.push_back("postMessage " + message);
        // Filled in to show the handler does not forward the editor's reply text: PostMessage
        // still resolves with null.
        if (reply)
            *reply = "dropped";
        return VEDE::Error::OK;
    }
    VEDE::Error resize(WindowID window, int width, int height) override
    {
        calls.push_back("resize " + std::to_string(window) + " " + std::to_string(width) + "x" +
                        std::to_string(height));
        return VEDE::Error::OK;
    }
    VEDE::Error close(WindowID window) override
    {
        calls.push_back("close " + std::to_string(window));
        return closeResult;
    }
    // Writes an output and also returns an error with code 3, showing that an error answer
    // replaces the output value in the reply.
    VEDE::Error isModal(WindowID, bool* modal) override
    {
        *modal = true;
        return VEDE::Error{3, "half"};
    }
};

std::string request(const std::string& callName, const std::string& extra = "")
{
    // extra is pasted before the closing brace, so it must begin with a comma; the promise ID is
    // always "7".
    return R"({"__application":"vede_call_wrapper","promiseID":"7","callName":")" + callName + "\"" + extra + "}";
}

std::string replyTo(VEDE::IEditor* editor, const std::string& text)
{
    DurUDOr::MetaCallHandler handler;
    handler.setEditorImpl(editor);
    // Preset so a test can tell an unanswered request from any text the handler writes.
    std::string reply = "untouched";
    handler.Call(text, &reply);
    return reply;
}

std::string resolved(const std::string& id, const std::string& name, const std::string& result, int code)
{
    // The expected answer: a script line resolving the page's promise with the ID, the call name,
    // a JSON result and the error code.
    return "window.__kivo_callwrapper__.resolvePromise('" + id + "', '" + name + "', " + result + ", " +
           std::to_string(code) + ");";
}

} // namespace

TEST(VEDEEditor, EveryOperationIsUnsupportedWithItsFixedText)
{
    VEDE::Editor editor;
    std::string text = "kept";
    VEDE::Version version{4, 5, 6};
    VEDE::AppInfo info{"de", "c"};
    VEDE::Document document;
    WindowID window = 9;
    bool modal = true;
    const std::string source = " DurUDOr/Private/Source/VEDE ";
    // Each base method gives code -1 and "Unsupported method " followed by its signature, its
    // source directory and a fixed number.
    const std::pair<VEDE::Error, std::string> cases[] = {
        {editor.appName(&text), "virtual VEDE::Error VEDE::Editor::appName(std::string *)" + source + "11"},
        {editor.versionString(&text), "virtual VEDE::Error VEDE::Editor::versionString(std::string *)" + source + "16"},
        {editor.version(&version), "virtual VEDE::Error VEDE::Editor::version(VEDE::Version *)" + source + "21"},
        {editor.appInfo(&info), "virtual VEDE::Error VEDE::Editor::appInfo(VEDE::AppInfo *)" + source + "26"},
        {editor.currentDocument(&document),
         "virtual VEDE::Error VEDE::Editor::currentDocument(VEDE::Document *)" + source + "31"},
        {editor.postMessage("m", &text),
         "virtual VEDE::Error VEDE::Editor::postMessage(const std::string &, std::string *)" + source + "36"},
        {editor.currentWindow(&window), "virtual VEDE::Error VEDE::Editor::currentWindow(WindowID *)" + source + "41"},
        {editor.isModal(0, &modal), "virtual VEDE::Error VEDE::Editor::isModal(WindowID, bool *)" + source + "46"},
        {editor.resize(0, 1, 2), "virtual VEDE::Error VEDE::Editor::resize(WindowID, int, int)" + source + "51"},
        {editor.close(0), "virtual VEDE::Error VEDE::Editor::close(WindowID)" + source + "56"},
        {editor.endModal(0), "virtual VEDE::Error VEDE::Editor::endModal(WindowID)" + source + "61"},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(error.message, "Unsupported method " + message);
    }
    // No base method writes its output, so every preset value survives.
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(version.major, 4);
    EXPECT_EQ(info.language, "de");
    EXPECT_EQ(window, 9);
    EXPECT_TRUE(modal);
}

TEST(VEDEEditor, ErrorIsSuccessOnlyWithCodeZeroAndNoMessage)
{
    // Equality compares both fields, so code 0 with a message is not success.
    EXPECT_EQ(VEDE::Error::OK, (VEDE::Error{0, ""}));
    EXPECT_NE(VEDE::Error::OK, (VEDE::Error{0, "x"}));
    EXPECT_NE(VEDE::Error::OK, (VEDE::Error{1, ""}));
}

TEST(VEDEDefaultEditorImpl, FixedAnswers)
{
    // The default implementation answers the informational calls with fixed values. It overrides
    // currentDocument with its own unsupported text and leaves close and endModal to the base
    // class's text.
    DurUDOr::VEDEDefaultEditorImpl editor;
    std::string text;
    EXPECT_EQ(editor.appName(&text), VEDE::Error::OK);
    EXPECT_EQ(text, "DurUDOr");
    EXPECT_EQ(editor.versionString(&text), VEDE::Error::OK);
    EXPECT_EQ(text, "1.0.0");
    VEDE::Version version;
    EXPECT_EQ(editor.version(&version), VEDE::Error::OK);
    EXPECT_EQ(std::make_tuple(version.major, version.minor, version.build), std::make_tuple(1, 0, 0));
    VEDE::AppInfo info;
    EXPECT_EQ(editor.appInfo(&info), VEDE::Error::OK);
    EXPECT_EQ(info.language, "en-US");
    EXPECT_EQ(info.customerID, "employEE");
    EXPECT_EQ(editor.postMessage("anything", &text), VEDE::Error::OK);
    EXPECT_EQ(text, "OK");
    WindowID window = 5;
    EXPECT_EQ(editor.currentWindow(&window), VEDE::Error::OK);
    // currentWindow overwrites the preset 5 with 0.
    EXPECT_EQ(window, 0);
    bool modal = true;
    EXPECT_EQ(editor.isModal(0, &modal), VEDE::Error::OK);
    EXPECT_FALSE(modal);
    EXPECT_EQ(editor.resize(0, 10, 10), VEDE::Error::OK);
    VEDE::Document document;
    const VEDE::Error unsupported = editor.currentDocument(&document);
    EXPECT_EQ(unsupported.code, -1);
    EXPECT_EQ(unsupported.message, "Unsupported method virtual VEDE::Error "
                                   "DurUDOr::VEDEDefaultEditorImpl::currentDocument(VEDE::Document *) "
                                   "DurUDOr/Private/Source/VEDEDefaultImpl 43");
    EXPECT_EQ(editor.close(0).message, "Unsupported method virtual VEDE::Error VEDE::Editor::close(WindowID) "
                                       "DurUDOr/Private/Source/VEDE 56");
    EXPECT_EQ(editor.endModal(0).code, -1);
}

TEST(MetaCallHandler, RepliesWithoutABoundEditorComeFromTheDefaults)
{
    // With no editor bound, the handler uses the default implementation's answers, and object
    // results come out with keys sorted. An unknown or differently cased call name gives
    // "Unsupported Call: " plus the name, with code -1.
    const std::pair<std::string, std::string> cases[] = {
        {"GetVersion", resolved("7", "GetVersion", R"({"build":0,"major":1,"minor":0})", 0)},
        {"GetAppName", resolved("7", "GetAppName", R"("DurUDOr")", 0)},
        {"GetVersionString", resolved("7", "GetVersionString", R"("1.0.0")", 0)},
        {"GetAppInfo", resolved("7", "GetAppInfo", R"({"customerID":"employEE","language":"en-US"})", 0)},
        {"IsModal", resolved("7", "IsModal", "false", 0)},
        {"PostMessage", resolved("7", "PostMessage", "null", 0)},
        {"ResizeWindow", resolved("7", "ResizeWindow", "null", 0)},
        {"CloseWindow",
         resolved(
             "7", "CloseWindow",
             R"("Unsupported method virtual VEDE::Error VEDE::Editor::close(WindowID) DurUDOr/Private/Source/VEDE 56")",
             -1)},
        {"Foo", resolved("7", "Foo", R"("Unsupported Call: Foo")", -1)},
        {"getversion", resolved("7", "getversion", R"("Unsupported Call: getversion")", -1)},
    };
    for (const auto& [callName, expected] : cases) {
        SCOPED_TRACE(callName);
        // nullptr means no editor is bound.
        EXPECT_EQ(replyTo(nullptr, request(callName)), expected);
    }
}

TEST(MetaCallHandler, PlainEditorAnswersWithItsUnsupportedMethodText)
{
    VEDE::Editor editor;
    // A bound editor replaces the defaults, so the base class's unsupported text comes back with
    // -1.
    EXPECT_EQ(
        replyTo(&editor, request("GetAppName")),
        resolved(
            "7", "GetAppName",
            R"("Unsupported method virtual VEDE::Error VEDE::Editor::appName(std::string *) DurUDOr/Private/Source/VEDE 11")",
            -1));
}

TEST(MetaCallHandler, ParamsReachTheEditor)
{
    RecordingEditor editor;
    // Params are passed on as compact JSON with keys sorted, as the recorded call shows; missing
    // params become the text null.
    EXPECT_EQ(replyTo(&editor, request("PostMessage", R"(,"params":{"b":[1,"é"],"a":null})")),
              resolved("7", "PostMessage", "null", 0));
    EXPECT_EQ(replyTo(&editor, request("PostMessage")), resolved("7", "PostMessage", "null", 0));
    // Width 640.9 reaches the editor as 640 and height true as 1. The four ResizeWindow requests
    // after it have a missing, string, out-of-range or array-form size and reach no editor, yet
    // each still resolves with null and code 0.
    EXPECT_EQ(replyTo(&editor, request("ResizeWindow", R"(,"params":{"width":640.9,"height":true})")),
              resolved("7", "ResizeWindow", "null", 0));
    EXPECT_EQ(replyTo(&editor, request("ResizeWindow", R"(,"params":{"width":640})")),
              resolved("7", "ResizeWindow", "null", 0));
    EXPECT_EQ(replyTo(&editor, request("ResizeWindow", R"(,"params":{"width":"640","height":480})")),
              resolved("7", "ResizeWindow", "null", 0));
    EXPECT_EQ(replyTo(&editor, request("ResizeWindow", R"(,"params":{"width":1e300,"height":480})")),
              resolved("7", "ResizeWindow", "null", 0));
    EXPECT_EQ(replyTo(&editor, request("ResizeWindow", R"(,"params":[640,480])")),
              resolved("7", "ResizeWindow", "null", 0));
    // CloseWindow without params closes window 0.
    EXPECT_EQ(replyTo(&editor, request("CloseWindow")), resolved("7", "CloseWindow", "null", 0));
    // The error from isModal replaces the true it wrote: the message becomes the result and 3 the
    // code.
    EXPECT_EQ(replyTo(&editor, request("IsModal")), resolved("7", "IsModal", R"("half")", 3));
    // Only four calls arrived, in the order of the requests above.
    EXPECT_EQ(editor.calls, (std::vector<std::string>{R"(postMessage {"a":null,"b":[1,"é"]})", "postMessage null",
                                                      "resize 0 640x1", "close 0"}));
}

TEST(MetaCallHandler, EditorErrorsPassThrough)
{
    RecordingEditor editor;
    // Any error other than OK passes through, its message as result and its code as code, even
    // with code 0 or an empty message.
    editor.closeResult = VEDE::Error{0, "not quite"};
    EXPECT_EQ(replyTo(&editor, request("CloseWindow")), resolved("7", "CloseWindow", R"("not quite")", 0));
    editor.closeResult = VEDE::Error{42, ""};
    EXPECT_EQ(replyTo(&editor, request("CloseWindow")), resolved("7", "CloseWindow", R"("")", 42));
}

TEST(MetaCallHandler, RequestsThatAreNotForTheBridgeAreIgnored)
{
    RecordingEditor editor;
    // Each case is not a JSON object, lacks the bridge marker or callName, or has a field of the
    // wrong type; none gets an answer or reaches the editor.
    const std::string cases[] = {
        "",
        "not json",
        "[]",
        "\"text\"",
        R"({"promiseID":"7","callName":"CloseWindow"})",
        R"({"__application":"other","promiseID":"7","callName":"CloseWindow"})",
        R"({"__application":"vede_call_wrapper","promiseID":"7"})",
        R"({"__application":5,"promiseID":"7","callName":"CloseWindow"})",
        R"({"__application":"vede_call_wrapper","promiseID":7,"callName":"CloseWindow"})",
        R"({"__application":"vede_call_wrapper","promiseID":"7","callName":["CloseWindow"]})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(replyTo(&editor, text), "untouched");
    }
    EXPECT_TRUE(editor.calls.empty());
}

TEST(MetaCallHandler, WithoutPromiseTheCallIsMadeButNotAnswered)
{
    RecordingEditor editor;
    // No promiseID: the editor is still called, but the reply stays untouched.
    EXPECT_EQ(replyTo(&editor, R"({"__application":"vede_call_wrapper","callName":"CloseWindow"})"), "untouched");
    EXPECT_EQ(editor.calls, std::vector<std::string>{"close 0"});
    DurUDOr::MetaCallHandler handler;
    // A promise with a null reply pointer must simply not be answered; the test passes if this
    // returns.
    handler.Call(std::string(R"({"__application":"vede_call_wrapper","promiseID":"1","callName":"GetVersion"})"),
                 static_cast<std::string*>(nullptr));
}

TEST(MetaCallHandler, PageTextCannotLeaveTheScriptLiterals)
{
    // A promise ID holding a quote and script is escaped with backslashes, so it stays inside its
    // quoted argument.
    EXPECT_EQ(replyTo(nullptr,
                      request("GetVersion").replace(request("GetVersion").find("\"7\""), 3, R"("7'); alert(1); ('")")),
              resolved(R"(7\'); alert(1); (\')", "GetVersion", R"({"build":0,"major":1,"minor":0})", 0));
    EXPECT_EQ(DurUDOr::MetaCallHandler::QuoteForScript("a\\b\nc\rd\x01"
                                                       "e\u2028f\u2029"),
              "a\\\\b\\nc\\rd\\x01e\\u2028f\\u2029");
    // Plain ASCII and é pass unchanged.
    EXPECT_EQ(DurUDOr::MetaCallHandler::QuoteForScript("plain-12_é"), "plain-12_é");
    // The call name is escaped in its single-quoted argument, while the JSON result string keeps
    // the quote as is, since it sits inside double quotes.
    EXPECT_EQ(replyTo(nullptr, request("Fo'o")), resolved("7", "Fo\\'o", R"("Unsupported Call: Fo'o")", -1));
}

TEST(MetaCallHandler, JsonCallReturnsTheCodeAndFillsTheResult)
{
    // The JSON overload returns the error code and writes the result value itself rather than a
    // script; a null result pointer is allowed.
    DurUDOr::MetaCallHandler handler;
    json result = "before";
    EXPECT_EQ(handler.Call(json{{"callName", "GetVersionString"}}, &result), 0);
    EXPECT_EQ(result, "1.0.0");
    EXPECT_EQ(handler.Call(json{{"callName", "Nope"}}, &result), -1);
    EXPECT_EQ(result, "Unsupported Call: Nope");
    EXPECT_EQ(handler.Call(json{{"callName", "GetVersion"}}, nullptr), 0);
}

namespace {

struct Selection {
    int calls = 0;
    std::vector<Asset> assets;
};

// Runs one message through a fresh handler whose callback counts calls and keeps the last asset
// list.
Selection process(const std::string& message, std::string* reply)
{
    Selection selection;
    OrraPostMessageHandler handler;
    handler.setOnSetSelectionCallback([&](const std::vector<Asset>& assets) {
        ++selection.calls;
        selection.assets = assets;
    });
    handler.process(message, reply);
    return selection;
}

std::string wrap(const std::string& message)
{
    // The envelope the handler accepts: the marker, plus the page's message under "message".
    return R"({"__application":"zovazized_appconnector","message":)" + message + "}";
}

} // namespace

TEST(OrraPostMessageHandler, SelectionKeepsValidItemsInOrder)
{
    std::string reply = "x";
    // n2 has no path and "junk" is not an object, so both are skipped; the extra key on n3 is
    // ignored, and the reply is cleared to empty.
    const Selection selection = process(
        wrap(
            R"({"name":"setSelection","value":[{"id":"n1","path":"/a"},{"id":"n2"},"junk",{"path":"/c","id":"n3","more":1}]})"),
        &reply);
    EXPECT_EQ(selection.calls, 1);
    ASSERT_EQ(selection.assets.size(), 2u);
    EXPECT_EQ(selection.assets[0].id, "n1");
    EXPECT_EQ(selection.assets[0].path, "/a");
    EXPECT_EQ(selection.assets[1].id, "n3");
    EXPECT_EQ(selection.assets[1].path, "/c");
    EXPECT_EQ(reply, "");
}

TEST(OrraPostMessageHandler, EmptyOrMissingValueGivesAnEmptySelection)
{
    // A missing, null or empty value still calls back once with no assets.
    for (const std::string message : {R"({"name":"setSelection"})", R"({"name":"setSelection","value":null})",
                                      R"({"name":"setSelection","value":[]})"}) {
        SCOPED_TRACE(message);
        std::string reply = "x";
        const Selection selection = process(wrap(message), &reply);
        EXPECT_EQ(selection.calls, 1);
        EXPECT_TRUE(selection.assets.empty());
        EXPECT_EQ(reply, "");
    }
}

TEST(OrraPostMessageHandler, ForeignMessagesCallNothing)
{
    struct Case {
        std::string message;
        std::string reply;
    };
    // Wrongly addressed or shaped messages clear the reply but call nothing, while text that does
    // not parse leaves the reply as it was. Unlike a missing path, an id of the wrong type or a
    // null path drops the whole selection.
    const Case cases[] = {
        {"not json", "x"},
        {R"({"__application":"other","message":{"name":"setSelection","value":[]}})", ""},
        {R"({"message":{"name":"setSelection"}})", ""},
        {R"({"__application":"zovazized_appconnector"})", ""},
        {wrap(R"({"name":"other","value":[]})"), ""},
        {wrap(R"({"name":5})"), ""},
        {wrap(R"("setSelection")"), ""},
        {"[1,2]", ""},
        // Malformed selections are dropped whole and leave the reply alone.
        {wrap(R"({"name":"setSelection","value":{"id":"n"}})"), "x"},
        {wrap(R"({"name":"setSelection","value":[{"id":1,"path":"/a"}]})"), "x"},
        {wrap(R"({"name":"setSelection","value":[{"id":"n","path":null}]})"), "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string reply = "x";
        EXPECT_EQ(process(c.message, &reply).calls, 0);
        EXPECT_EQ(reply, c.reply);
    }
    // No callback and no reply pointer: nothing to do, nothing breaks.
    OrraPostMessageHandler handler;
    // A nullptr reply with no callback set must just return.
    handler.process(wrap(R"({"name":"setSelection","value":[{"id":"n","path":"/p"}]})"), nullptr);
}

namespace {

std::string nested(size_t levels)
{
    // levels opening brackets then levels closing ones, so depth equals levels, and nested(0) is
    // empty.
    return std::string(levels, '[') + std::string(levels, ']');
}

} // namespace

TEST(PageMessageLimits, DeepOrOversizeMessagesReachNoEditorOnEitherChannel)
{
    // As long as the size limit itself: the oversize case keeps kMaxPageMessageBytes - 58 bytes
    // with its quotes, and each envelope adds more than 58.
    const std::string longText(DurUDOr::kMaxPageMessageBytes, 'x');
    struct Case {
        const char* what;
        // The page's part, given how many levels the envelope leaves it.
        std::function<std::string(size_t room)> payload;
        bool delivered;
    };
    const Case cases[] = {
        {"at the depth limit", [](size_t room) { return nested(room); }, true},
        {"one level deeper", [](size_t room) { return nested(room + 1); }, false},
        {"200000 levels", [](size_t) { return nested(200000); }, false},
        {"200000 levels, never closed", [](size_t) { return std::string(200000, '[') + "1"; }, false},
        {"brackets inside a string do not count", [](size_t) { return "\"" + std::string(200000, '[') + "\""; }, true},
        {"past the size limit", [&](size_t) { return "\"" + longText.substr(60) + "\""; }, false},
    };
    // The bridge request object uses one level and the selection envelope two, so payload(limit -
    // 1) and payload(limit - 2) bring each message exactly to the limit.
    const size_t limit = QV::kMaxJsonDepth;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A bridge call: the request object is one level.
        RecordingEditor editor;
        const std::string call = request("PostMessage", ",\"params\":" + c.payload(limit - 1));
        const std::string reply = replyTo(&editor, call);
        EXPECT_EQ(editor.calls.size(), c.delivered ? 1u : 0u);
        EXPECT_EQ(reply == "untouched", !c.delivered);
        // The bridge's outcome must agree with IsAcceptablePageMessage on the whole request text.
        EXPECT_EQ(DurUDOr::IsAcceptablePageMessage(call), c.delivered);

        // A selection message, wrapped as the web widget does: two levels.
        const std::string selection = R"({"name":"setSelection","value":[],"extra":)" + c.payload(limit - 2) + "}";
        // nullptr reply: only the callback count is checked here.
        EXPECT_EQ(process(wrap(selection), nullptr).calls, c.delivered ? 1 : 0);
    }
    // The size limit itself, exactly.
    const std::string atLimit = "\"" + std::string(DurUDOr::kMaxPageMessageBytes - 2, 'y') + "\"";
    // Two quotes plus kMaxPageMessageBytes - 2 bytes is exactly the limit and passes; one byte
    // more is refused, so the limit is inclusive.
    EXPECT_TRUE(DurUDOr::IsAcceptablePageMessage(atLimit));
    EXPECT_FALSE(DurUDOr::IsAcceptablePageMessage(atLimit + " "));
}

// Laid out exactly as indented JSON is written (nlohmann's dump(2) and JSON.stringify(value, null, 2) agree on it).
TEST(PageMessageLimits, CompactJsonIsIndentedAsTheEngineIndentsIt)
{
    const char* const documents[] = {
        R"({})",
        R"([])",
        R"({"a":1})",
        R"([1,2,[],{},[3,[4]]])",
        R"({"name":"x","list":[1,"two",true,null,-1.5],"empty":{},"none":[],"deep":{"a":{"b":[{"c":{}}]}}})",
        // Structure inside strings, and escapes that end no string.
        R"({"s":"{[,:]}\" \\","t":"\\","u":"\u0001\n","[":"]"})",
        R"("text")",
        R"(12)",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        const auto indented = DurUDOr::IndentCompactJson(document);
        ASSERT_TRUE(indented.has_value());
        // ordered_json keeps keys in document order, matching the compact input, where a sorting
        // json would reorder them.
        EXPECT_EQ(*indented, nlohmann::ordered_json::parse(document).dump(2));
    }

    // The limit counts the laid-out text: 200 levels are 401 bytes compact and 80801 laid out.
    const std::string deep = std::string(200, '[') + "1" + std::string(200, ']');
    const std::string laidOut = nlohmann::ordered_json::parse(deep).dump(2);
    // Level k of 200 opens and closes on lines indented 2(k-1) spaces, giving 2 × 40000 bytes with
    // the brackets. The middle line adds 400 spaces and the 1, and 400 newlines join the 401
    // lines, for 80801 in all.
    ASSERT_EQ(laidOut.size(), 80801u);
    // The optional second argument caps the laid-out size: a cap equal to it succeeds, and one
    // byte less gives nullopt.
    EXPECT_EQ(DurUDOr::IndentCompactJson(deep, laidOut.size()), laidOut);
    EXPECT_EQ(DurUDOr::IndentCompactJson(deep, laidOut.size() - 1), std::nullopt);
}

TEST(PageMessageLimits, LogBudgetAllowsABurstPerWindowAndCountsTheRest)
{
    using Clock = DurUDOr::LogBudget::Clock;
    // At most 3 lines per 60-second window.
    DurUDOr::LogBudget budget(3, std::chrono::seconds(60));
    const Clock::time_point start = Clock::now();
    struct Step {
        int atSeconds;
        bool written;
        unsigned dropped; // reported with a line written
    };
    // Seconds 0, 1 and 2 use the burst, and 3 and 59 are dropped. At 60 a new window opens, and
    // its first line reports those 2 drops. The drop at 63 is reported by the write at 200.
    const Step steps[] = {
        {0, true, 0},  {1, true, 0},  {2, true, 0},  {3, false, 0},  {59, false, 0},
        {60, true, 2}, {61, true, 0}, {62, true, 0}, {63, false, 0}, {200, true, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.atSeconds);
        // Preset to 99 so an unset count would show; it is checked only when a line is written.
        unsigned dropped = 99;
        EXPECT_EQ(budget.Take(start + std::chrono::seconds(step.atSeconds), &dropped), step.written);
        if (step.written) {
            EXPECT_EQ(dropped, step.dropped);
        }
    }
}
