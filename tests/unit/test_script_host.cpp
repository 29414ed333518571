// The interpreter host: the runtime object, the native bridge methods of
// FFI::MRB and FFI::Misc, the call convention and the cvar mirror.
#include <SDL.h>
#include <gtest/gtest.h>
#include <mruby.h>
#include <mruby/compile.h>
#include <mruby/data.h>
#include <mruby/gc.h>
#include <mruby/proc.h>
#include <mruby/string.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/config/cvars.hpp"
#include "engine/ffi/ffi_cptr.hpp"
#include "engine/host/runtime_entry_points.hpp"
#include "engine/loop/engine.hpp"
#include "engine/logging/log.hpp"
#include "script_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Collects what SDL's log output receives while alive.
class SdlLogCapture {
public:
    // Saves the current SDL log output function and its userdata, then routes all output to
    // collect with this object. The destructor puts the previous pair back, so lines are gathered
    // only while the object lives.
    SdlLogCapture() {
        SDL_LogGetOutputFunction(&previous_, &previous_data_);
        SDL_LogSetOutputFunction(&SdlLogCapture::collect, this);
    }
    ~SdlLogCapture() { SDL_LogSetOutputFunction(previous_, previous_data_); }
    std::vector<std::string> lines;

private:
    // SDL passes back the userdata registered above. The category and priority are ignored, and
    // every message is appended in arrival order.
    static void collect(void* data, int, SDL_LogPriority, const char* message) {
        static_cast<SdlLogCapture*>(data)->lines.emplace_back(message);
    }
    SDL_LogOutputFunction previous_ = nullptr;
    void* previous_data_ = nullptr;
};

using ScriptHostTest = ScriptTest;

TEST_F(ScriptHostTest, RuntimeIsBuiltFromTheEnginesArguments) {
    EXPECT_EQ(eval("$lumo.class"), "Lumo::Runtime");
    EXPECT_EQ(eval("LumoRuntime.equal?(Lumo::Runtime) && $runtime.equal?($lumo)"), "true");
    // These values come from the engine arguments the ScriptTest fixture builds the runtime from.
    EXPECT_EQ(eval("[$lumo.platform, $lumo.production?, $lumo.vrmode, $lumo.logical_width, $lumo.logical_height]"),
              "[\"Linux\", false, 0, 1280, 720]");
    // The command line arrives stripped.
    EXPECT_EQ(eval("[$lumo.argv, $lumo.binary_path, $lumo.y_offset, $lumo.orientation]"),
              "[\"./korvex game\", \"./korvex\", -43.0, :landscape]");
    EXPECT_EQ(eval("[$lumo.ffi_file.class, $lumo.ffi_misc.class, $lumo.ffi_mrb.class, $lumo.ffi_draw.class]"),
              "[FFI::File, FFI::Misc, FFI::MRB, FFI::Draw]");
    // No device size is known in this setup, so both dimensions are nil and device_size is an
    // empty array.
    EXPECT_EQ(eval("[$lumo.device_width, $lumo.device_height, $lumo.ffi_misc.device_size]"), "[nil, nil, []]");
    EXPECT_EQ(eval("[LUMO_VERSION, $lumo.version, $top_level.equal?(self)]"), "[\"4.5\", \"4.5\", true]");
    EXPECT_EQ(eval("$lumo.ffi_misc.get_local_ip_address"), "nil");
    // mrb_obj_equal checks identity, so the runtime must return the very object the host holds,
    // not an equal copy.
    EXPECT_TRUE(mrb_obj_equal(host.mrb, host.ffi_draw, mrb_funcall(host.mrb, host.runtime, "ffi_draw", 0)));
}

// The engine calls the runtime by name without asking first; boot checks
// every such name once. The script layer's runtime answers them all, and a
// runtime without any one of them stops the start, naming it.
TEST_F(ScriptHostTest, BootStopsWhenTheRuntimeLacksAMethodTheEngineCalls) {
    // With the full script layer loaded, no listed entry point is missing. Only the listed names
    // are checked, which is why an unlisted controller name reads as false.
    EXPECT_EQ(runtime_missing_entry_point(&host), nullptr);
    EXPECT_TRUE(runtime_entry_point_listed("controller_three_disconnected"));
    EXPECT_FALSE(runtime_entry_point_listed("controller_five_connected"));
    struct Case {
        const char* owner;
        const char* method;
        const char* named;
    };
    // The named field is the name the error message is expected to give. Methods of Lumo::Runtime
    // appear bare, while those of other classes appear as Class#method.
    const Case cases[] = {
        {"Lumo::Runtime", "key_down_raw", "key_down_raw"},
        {"Lumo::Runtime", "right_analog_y_player_4", "right_analog_y_player_4"},
        {"Lumo::Runtime", "pause_for_draw_failure!", "pause_for_draw_failure!"},
        {"Lumo::Runtime", "quit!", "quit!"},
        {"Lumo::OutputsArray", "mark_and_id!", "Lumo::OutputsArray#mark_and_id!"},
    };
    for (const Case& c : cases) {
        // The snippet ends in nil, so a successful undef evaluates to "nil". Any other result
        // exits with 2, which fails the ExitedWithCode(1) check instead of passing silently.
        const std::string undefine = std::string("class ") + c.owner + "; undef_method :\"" + c.method + "\"; end; nil";
        // EXPECT_EXIT runs the block in a child process, so each undef leaves the parent's
        // interpreter whole for the next case. The child must exit with 1 and print a message
        // matching the expected text.
        EXPECT_EXIT(
            {
                if (eval(undefine) != "nil") exit(2);
                require_runtime_entry_points(&host);
                exit(0);
            },
            ::testing::ExitedWithCode(1), std::string("no method ") + c.named + ", which the engine calls");
    }
}

TEST_F(ScriptHostTest, ParseReportsSyntaxErrorsAsLines) {
    EXPECT_EQ(eval("$lumo.ffi_mrb.parse('1 + 1')"), "\"Syntax OK\"");
    std::string one = eval("$lumo.ffi_mrb.parse('1 +')");
    // rfind with position 0 is a starts-with check. The eval result is the inspected string, so it
    // begins with a quote, and its final newline shows up as a backslash and an n.
    EXPECT_EQ(one.rfind("\"line 1:", 0), 0u) << one;
    EXPECT_EQ(one.substr(one.size() - 3), "\\n\"") << one;
    EXPECT_EQ(eval("$lumo.ffi_mrb.parse('1 +').count(\"\\n\")"), "1");
    // Many broken lines stay within the report's limit.
    EXPECT_EQ(eval("r = $lumo.ffi_mrb.parse(\"def (\\n\" * 200 + \")\\n\" * 200); [r.size <= 3000, r.start_with?('line ')]"),
              "[true, true]");
    EXPECT_EQ(eval("$lumo.ffi_mrb.parse('x = [1, 2')").substr(0, 6), "\"line ");
}

TEST_F(ScriptHostTest, EvalRunsAtTopLevelAndLetsExceptionsThrough) {
    // The eval runs at top level, so the method it defines is callable from the next top-level
    // eval.
    EXPECT_EQ(eval("$lumo.ffi_mrb.eval('def evaluated_answer; 41 + 1; end')"), "nil");
    EXPECT_EQ(eval("evaluated_answer"), "42");
    EXPECT_EQ(eval("begin; $lumo.ffi_mrb.eval('raise ArgumentError, \"from eval\"'); :no; rescue ArgumentError => e; e.message; end"),
              "\"from eval\"");
    // A syntax error is a SyntaxError in the caller.
    EXPECT_EQ(eval("begin; $lumo.ffi_mrb.eval('1 +'); :no; rescue SyntaxError; :syntax; end"), ":syntax");
    // And the interpreter is fine afterwards.
    EXPECT_EQ(eval("1 + 1"), "2");
}

TEST_F(ScriptHostTest, ArrayValueReadsByIndex) {
    // Negative indexes count from the end, so -1 is the last element and -3 the first of three.
    // Anything outside -size..size-1, including any index into an empty array, gives nil.
    EXPECT_EQ(eval("a = [1, 2, 3]; [a.value(0), a.value(2), a.value(-1), a.value(-3), a.value(3), a.value(-4), [].value(0)]"),
              "[1, 3, 3, 1, nil, nil, nil]");
}

TEST_F(ScriptHostTest, CvarsAreMirroredIntoTheGlobalHash) {
    int registered = 0;
    // The counting listener is called once for each variable already registered, so its total must
    // equal the size of the mirrored hash. The host's own listener is then reinstalled so that
    // later registrations reach $cvars.
    cvar_set_listener([](void* n, const char*, const char*, CvarType) { ++*static_cast<int*>(n); }, &registered);
    script_host_install_cvar_listener(&host);  // back to the host's listener
    EXPECT_EQ(eval("$cvars.size"), std::to_string(registered));
    EXPECT_EQ(eval("$cvars.values.all? { |c| c.is_a?(LumoCvar) }"), "true");
    EXPECT_EQ(eval("c = $cvars['game_metadata.gameid']; [c.name, c.type, c.value, c.locked]"),
              "[\"game_metadata.gameid\", \"string\", \"hello-SDL\", true]");
    // game_metadata.hd is locked, so assigning true leaves it at false.
    EXPECT_EQ(eval("$cvars['game_metadata.hd'].value = true; $cvars['game_metadata.hd'].value"), "false");

    // Registered later, by the game: in $cvars at once.
    EXPECT_EQ(eval("$lumo.register_cvar('my.var', 'mine', :int, 5)"), "true");
    EXPECT_EQ(eval("c = $cvars['my.var']; [c.type, c.value, c.description, c.locked]"), "[\"int\", 5, \"mine\", false]");
    // An int cvar takes the leading digits of a string, so '12abc' becomes 12.
    EXPECT_EQ(eval("$cvars['my.var'].value = '12abc'; $cvars['my.var'].value"), "12");
    EXPECT_EQ(eval("$lumo.register_cvar('my.flag', 'f', :bool, true); c = $cvars['my.flag']; a = c.value; c.value = false; [a, c.value]"),
              "[true, false]");
    EXPECT_EQ(eval("$lumo.register_cvar('my.f', 'f', :float, 0.5); $cvars['my.f'].value"), "0.5");
    // An unknown type is refused, and nothing is mirrored for that name.
    EXPECT_EQ(eval("$lumo.register_cvar('my.bad', 'b', :bogus, 1)"), "false");
    EXPECT_EQ(eval("$cvars.key?('my.bad')"), "false");
    EXPECT_EQ(eval("$lumo.ffi_misc.cvar_get('no.such.var')"), "nil");
    // A pending value is not a variable yet.
    cvar_set("pending.only", "1");
    EXPECT_EQ(eval("$lumo.ffi_misc.cvar_get('pending.only')"), "nil");
}

TEST_F(ScriptHostTest, ScriptLogLinesReachTheQueue) {
    log_free_entries(log_take_all());
    // A nil subsystem becomes "Game", level 3 maps to LOG_LEVEL_WARN, and a nil message is stored
    // as "(null)". Entries come back in the order they were logged.
    eval("$lumo.ffi_misc.log(nil, 3, 'from the game'); $lumo.ffi_misc.log('HTTP', 4, nil)");
    LogEntry* lines = log_take_all();
    ASSERT_NE(lines, nullptr);
    EXPECT_STREQ(lines->subsystem, "Game");
    EXPECT_EQ(lines->level, LOG_LEVEL_WARN);
    EXPECT_STREQ(lines->message, "from the game");
    ASSERT_NE(lines->next, nullptr);
    EXPECT_STREQ(lines->next->subsystem, "HTTP");
    EXPECT_STREQ(lines->next->message, "(null)");
    log_free_entries(lines);
}

TEST_F(ScriptHostTest, EngineCallsPrintExceptionsOnceAndGoOn) {
    eval("class Lumo::Runtime; def boom; raise ArgumentError, 'kaput'; end; def fine; :fine; end; end");
    SdlLogCapture capture;
    // script_call catches the exception, prints it once through SDL's log, clears mrb->exc and
    // returns nil, so the engine can carry on with its next call.
    mrb_value result = script_call(&host, host.runtime, "boom");
    EXPECT_TRUE(mrb_nil_p(result));
    EXPECT_EQ(host.mrb->exc, nullptr);
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_NE(capture.lines[0].find("kaput (ArgumentError)"), std::string::npos) << capture.lines[0];
    // The next call neither sees nor reprints the old exception.
    result = script_call(&host, host.runtime, "fine");
    EXPECT_TRUE(mrb_symbol_p(result));
    EXPECT_EQ(capture.lines.size(), 1u);
    // A missing method is an exception like any other.
    script_call(&host, host.runtime, "no_such_method");
    EXPECT_EQ(capture.lines.size(), 2u);
}

TEST_F(ScriptHostTest, DefaultTickExistsAndGameTickReplacesIt) {
    SdlLogCapture capture;
    mrb_value top = mrb_top_self(host.mrb);
    mrb_value args = mrb_nil_value();
    // Without a game, a top-level tick taking one argument already exists; it returns nil and logs
    // nothing. A later top-level def replaces it.
    EXPECT_TRUE(mrb_nil_p(script_call(&host, top, "tick", 1, &args)));
    EXPECT_TRUE(capture.lines.empty());
    eval("def tick args; :game_tick; end");
    EXPECT_TRUE(mrb_symbol_p(script_call(&host, top, "tick", 1, &args)));
}

// Variables of a finished top-level run that live on the interpreter's stack.
int top_level_variables_on_the_stack(mrb_state* mrb) {
    int count = 0;
    // The callback captures nothing, so it converts to the plain function pointer the walk needs,
    // and the counter travels through data. An environment is counted only when it still points
    // into the stack, holds at least one variable and belongs to the root context.
    mrb_objspace_each_objects(
        mrb,
        [](mrb_state* m, RBasic* object, void* data) {
            auto* env = reinterpret_cast<REnv*>(object);
            if (object->tt == MRB_TT_ENV && MRB_ENV_ONSTACK_P(env) && MRB_ENV_LEN(env) > 0 && env->cxt == m->root_c) {
                ++*static_cast<int*>(data);
            }
            return MRB_EACH_OBJ_OK;
        },
        &count);
    return count;
}

// A method defined in a top-level block reads a top-level variable; the
// stack then grows (and moves) under deep recursion. The variable must have
// left the stack, or the method reads freed memory and the collector marks it.
TEST_F(ScriptHostTest, TopLevelVariablesLeaveTheStackWhenTheRunEnds) {
    EXPECT_EQ(top_level_variables_on_the_stack(host.mrb), 0);
    // The block captures greeting, whose top-level environment still points into the stack when
    // the load returns. script_host_settle_top_level must move it off the stack.
    mrb_load_string(host.mrb, "greeting = 'hello'; [1].each { Object.define_method(:greet) { greeting } }");
    script_host_settle_top_level(host.mrb);
    EXPECT_EQ(top_level_variables_on_the_stack(host.mrb), 0);
    // The eight padding arguments per frame over 300 frames grow the VM stack until it is
    // reallocated. GC.start between reads makes the collector mark the captured environment.
    EXPECT_EQ(eval("def deep(n, *pad); n == 0 ? greet : deep(n - 1, *pad); end; "
                   "r = deep(300, 1, 2, 3, 4, 5, 6, 7, 8); GC.start; [r, greet, (GC.start; greet)]"),
              "[\"hello\", \"hello\", \"hello\"]");
}

TEST_F(ScriptHostTest, RuntimeConstructionFailureIsReported) {
    eval("class Lumo::Runtime; def initialize(*args); raise 'no runtime for you'; end; end");
    testing::internal::CaptureStdout();
    RuntimeArguments arguments;
    // The runtime's initialize raises, so creation must return false. The message with its class
    // goes to stdout, the pending exception is cleared, and exactly one log line carries the
    // "Couldn't create the runtime: " prefix.
    bool created = script_host_create_runtime(&host, arguments);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(created);
    EXPECT_NE(out.find("no runtime for you (RuntimeError)"), std::string::npos) << out;
    EXPECT_EQ(host.mrb->exc, nullptr);
    int logged = 0;
    LogEntry* lines = log_take_all();
    for (LogEntry* e = lines; e; e = e->next) {
        logged += std::string(e->message).rfind("Couldn't create the runtime: ", 0) == 0 &&
                  std::string(e->message).find("no runtime for you (RuntimeError)") != std::string::npos;
    }
    log_free_entries(lines);
    EXPECT_EQ(logged, 1);
}

// The interpreter's allocator, tracking which of its blocks are live.
std::set<void*> g_live_blocks;
// Follows mruby's allocf contract, where size 0 frees p and anything else reallocs. p is erased
// first because realloc may move or free it, and only a non-null result is recorded as live.
void* tracking_allocator(mrb_state*, void* p, size_t size, void*) {
    g_live_blocks.erase(p);
    if (size == 0) {
        free(p);
        return nullptr;
    }
    void* block = realloc(p, size);
    if (block) g_live_blocks.insert(block);
    return block;
}

TEST_F(ScriptHostTest, CPtrHandlesGoBackThroughTheInterpretersAllocator) {
    mrb_state* mrb = host.mrb;
    // Collecting first means existing garbage is not freed under the tracking allocator. Blocks
    // allocated before the swap are simply absent from the set.
    mrb_full_gc(mrb);
    g_live_blocks.clear();
    mrb_allocf previous = mrb->allocf;
    mrb->allocf = tracking_allocator;
    std::vector<void*> handles;
    {
        // Restoring the arena drops the GC's temporary references to the 50 objects, so the final
        // full collection can free them and their handles.
        int arena = mrb_gc_arena_save(mrb);
        for (int i = 0; i < 50; i++) {
            mrb_value p = mrb_obj_new(mrb, host.class_ffi_cptr, 0, nullptr);
            handles.push_back(DATA_PTR(p));
            // Initialising again replaces (and frees) the first handle.
            mrb_funcall(mrb, p, "initialize", 0);
            handles.push_back(DATA_PTR(p));
        }
        mrb_gc_arena_restore(mrb, arena);
    }
    // Every handle block should come back through tracking_allocator, which erases it from the
    // set. The previous allocator is restored before counting, so later frees go through it again.
    mrb_full_gc(mrb);
    mrb->allocf = previous;
    int still_live = 0;
    for (void* h : handles) still_live += g_live_blocks.count(h) ? 1 : 0;
    EXPECT_EQ(still_live, 0) << "of " << handles.size() << " handles";
}

TEST_F(ScriptHostTest, CPtrHandlesNeverDangleOrCrossKinds) {
    int audio_object = 1;
    int request_object = 2;
    Handle audio_handle;
    mrb_state* mrb = host.mrb;
    // Only the audio wrap asks for its Handle back. The request passes nullptr and so gets none.
    mrb_value audio = ffi_cptr_wrap(mrb, HandleKind::AudioSource, &audio_object, &audio_handle);
    mrb_value request = ffi_cptr_wrap(mrb, HandleKind::ServerRequest, &request_object, nullptr);
    // new with no arguments makes a CPtr that wraps nothing.
    mrb_value empty = mrb_funcall(mrb, mrb_obj_value(host.class_ffi_cptr), "new", 0);
    ASSERT_EQ(mrb->exc, nullptr);

    EXPECT_EQ(ffi_cptr_unwrap(mrb, audio, HandleKind::AudioSource), &audio_object);
    EXPECT_EQ(ffi_cptr_unwrap(mrb, request, HandleKind::ServerRequest), &request_object);
    // Wrong kind, empty, nil and other objects read as no object.
    EXPECT_EQ(ffi_cptr_unwrap(mrb, audio, HandleKind::ServerRequest), nullptr);
    EXPECT_EQ(ffi_cptr_unwrap(mrb, request, HandleKind::AudioSource), nullptr);
    EXPECT_EQ(ffi_cptr_unwrap(mrb, empty, HandleKind::AudioSource), nullptr);
    EXPECT_EQ(ffi_cptr_unwrap(mrb, mrb_nil_value(), HandleKind::AudioSource), nullptr);
    EXPECT_EQ(ffi_cptr_unwrap(mrb, mrb_str_new_lit(mrb, "x"), HandleKind::AudioSource), nullptr);
    // Released: every copy goes stale, even when the slot is reused.
    EXPECT_TRUE(engine_handles().release(audio_handle));
    EXPECT_FALSE(engine_handles().release(audio_handle));
    EXPECT_EQ(ffi_cptr_unwrap(mrb, audio, HandleKind::AudioSource), nullptr);
    int other = 3;
    // The stale audio value still reads as no object, while the new wrap reads its own pointer.
    mrb_value reused = ffi_cptr_wrap(mrb, HandleKind::AudioSource, &other, nullptr);
    EXPECT_EQ(ffi_cptr_unwrap(mrb, audio, HandleKind::AudioSource), nullptr);
    EXPECT_EQ(ffi_cptr_unwrap(mrb, reused, HandleKind::AudioSource), &other);
}

class NativeExtensions : public ScriptTest {
protected:
    // Builds a temporary game directory holding native/sample.so and native/noinit.so, plus
    // outside.so at its root, which a plain name must never reach. The libraries are copied from
    // the paths in the two macros.
    void SetUp() override {
        ScriptTest::SetUp();
        char tmpl[] = "/tmp/korvex-ext-XXXXXX";
        game_dir = mkdtemp(tmpl);
        fs::create_directories(game_dir / "native");
        fs::copy_file(KORVEX_SAMPLE_EXTENSION, game_dir / "native" / "sample.so");
        fs::copy_file(KORVEX_NO_INIT_EXTENSION, game_dir / "native" / "noinit.so");
        fs::copy_file(KORVEX_SAMPLE_EXTENSION, game_dir / "outside.so");
        host.game_directory = game_dir.string();
    }
    // The base teardown closes the interpreter before the copied libraries are deleted.
    void TearDown() override {
        ScriptTest::TearDown();
        fs::remove_all(game_dir);
    }
    fs::path game_dir;
};

TEST_F(NativeExtensions, LoadsAPlainNameFromTheGamesNativeFolder) {
    // A plain name resolves to native/<name>.so in the game directory. Loading it defines
    // sample_extension_answer.
    EXPECT_EQ(eval("$lumo.dlopen('sample')"), "true");
    EXPECT_EQ(eval("sample_extension_answer"), "42");
}

TEST_F(NativeExtensions, RefusesAnythingButAPlainNameWithAClearMessage) {
    // Path separators, parent climbs, an extension, an empty name and a space are all refused
    // before any load is tried.
    for (const char* name : {"../outside", "/tmp/x", "native/sample", "", "sample.so", "a b"}) {
        std::string result = eval(std::string("begin; $lumo.dlopen('") + name + "'); :loaded; rescue => e; e.message; end");
        EXPECT_NE(result.find("is not a plain library name"), std::string::npos) << name << ": " << result;
    }
    // A plain name with no library behind it fails at load time. A library that loads but lacks
    // the init function fails with its own message.
    EXPECT_NE(eval("begin; $lumo.dlopen('missing'); rescue => e; e.message; end").find("couldn't load"),
              std::string::npos);
    EXPECT_NE(eval("begin; $lumo.dlopen('noinit'); rescue => e; e.message; end").find("has no lumo_extension_init"),
              std::string::npos);
}

}  // namespace
