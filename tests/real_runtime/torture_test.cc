// SPDX-License-Identifier: BSL-1.0

// Random exception flows, each made from a seed and run with the platform's
// own C++ runtime, checked as they run and at their end.
//
// A flow is a tree of operations per thread: throw and catch (a destructor run
// by the unwinding may run operations of its own), rethrow, raise and catch a
// foreign exception, capture the current exception, drop a capture, rethrow a
// capture, a setjmp landing and a longjmp to it out of handlers, start a
// thread (handing it a capture), join one, and end the thread by return,
// pthread_exit or cancellation. The generator follows what the flow does, so
// that every operation it emits is one the language allows there; the runner
// follows it again as the flow runs, and checks at every operation that the
// uncaught count is the flow's and the standard's, that the caught stack is
// what the flow put there, and that every object this thread still holds is
// alive; it counts the holds on each object (caught stack entries and
// captures, and what an ended thread held until it is joined) and checks,
// whenever the last hold ends, that the object was destroyed exactly once;
// at the end, that every object was destroyed exactly once and the heap is
// back where it began.
//
// Options, after GoogleTest's: --seed=N replays one flow and prints it;
// --seeds=FIRST:COUNT runs a range. A failure prints the seed and the flow.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "abi.h"
#include "foreign_exception.h"
#include "test_support.h"

using __cxxabiv1::__cxa_exception;

#ifdef __SANITIZE_THREAD__
// The C++ runtime and the unwinder count an exception's holders atomically,
// but are not built for ThreadSanitizer: a thread that read an exception
// while it held it, and then let go, seems to race with the free by the last
// holder on another thread. The same report comes without this library. The
// sanitizer checks no call from them.
extern "C" const char *__tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}
#endif

namespace {

constexpr int kSlots = 3;       // captures a thread holds
constexpr int kMaxThreads = 6;  // per flow
constexpr int kMaxDepth = 4;    // of nested operations
constexpr int kMaxNodes = 48;   // per flow, roughly

enum class Op : unsigned char {
  throw_catch,  // id; cleanup runs in a destructor during the unwinding
  rethrow,      // throw; caught again
  foreign,      // id
  capture,      // slot = std::current_exception()
  drop,         // slot = nullptr
  rethrow_ptr,  // std::rethrow_exception(slot), caught
  landing,      // setjmp; body runs under it
  jump,         // longjmp to the innermost landing
  spawn,        // start thread id, handing it slot when slot >= 0
  join,         // join thread id
  end,          // end the thread: how
};

enum class How : unsigned char { by_return, by_exit, by_cancel };

struct Node {
  Op op;
  How how;
  int slot;
  int id;
  int body;     // first node of the block run in the handler, or under the
                // landing; -1 for none
  int cleanup;  // throw_catch: first node of the block run while unwinding
  int next;     // next node of the same block
};

struct ThreadPlan {
  int body = -1;
  int handed_id = -1;             // object of the capture handed at start
  bool joined_by_parent = false;  // a join operation ends it
  std::vector<int> held_at_end;   // an object id per hold: caught or captured
};

enum class Kind : unsigned char { object, foreign };

struct Plan {
  std::vector<Node> nodes;
  std::vector<ThreadPlan> threads;
  int objects = 0;  // ids are 0 .. objects - 1
};

// splitmix64: small, fast, and the same on every target.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  int below(int n) {
    return static_cast<int>(next() % static_cast<unsigned>(n));
  }
  bool chance(int percent) { return below(100) < percent; }
};

// What a thread has done so far, as the generator follows it.
struct Held {
  Kind kind;
  int id;
  bool active;  // its handler is running; false once left
};

struct Model {
  std::vector<Held> stack;
  int slots[kSlots] = {-1, -1, -1};
  int cleanups = 0;  // destructors run by unwinding that enclose this point
  int landings = 0;
  std::vector<int> children;  // started and not joined
};

// How control left a block: on to the next operation, to the innermost
// landing, or out of the thread.
enum class Left { on, jumped, ended };

class Generator {
 public:
  Generator(std::uint64_t seed, bool can_cancel)
      : random_{seed}, can_cancel_(can_cancel) {}

  Plan make() {
    new_thread(-1);
    return std::move(plan_);
  }

 private:
  int new_thread(int handed_id) {
    const int thread = static_cast<int>(plan_.threads.size());
    plan_.threads.emplace_back();
    plan_.threads[thread].handed_id = handed_id;
    Model model;
    model.slots[0] = handed_id;
    int body = -1;
    block(model, 0, 2 + random_.below(3), body);
    plan_.threads[thread].body = body;
    std::vector<int> &held = plan_.threads[thread].held_at_end;
    for (const Held &entry : model.stack) held.push_back(entry.id);
    for (int id : model.slots)
      if (id >= 0) held.push_back(id);
    return thread;
  }

  int new_id() { return plan_.objects++; }

  int add(Node node) {
    plan_.nodes.push_back(node);
    return static_cast<int>(plan_.nodes.size()) - 1;
  }

  // Generates up to `length` operations into the block that starts at first.
  Left block(Model &model, int depth, int length, int &first) {
    int last = -1;
    for (int i = 0; i < length && plan_.nodes.size() < kMaxNodes; ++i) {
      const int node =
          add(Node{Op::throw_catch, How::by_return, -1, -1, -1, -1, -1});
      (last < 0 ? first : plan_.nodes[last].next) = node;
      last = node;
      const Left left = operation(model, depth, node);
      if (left != Left::on) return left;
    }
    return Left::on;
  }

  // Picks an operation the flow allows at this point and generates it.
  Left operation(Model &model, int depth, int node) {
    const bool nested = depth < kMaxDepth;
    const bool in_handler = !model.stack.empty() && model.stack.back().active;
    const bool top_is_ours =
        in_handler && model.stack.back().kind == Kind::object;
    const bool threads_left =
        model.cleanups == 0 && plan_.threads.size() < kMaxThreads;
    std::vector<int> filled_slots;
    for (int s = 0; s < kSlots; ++s)
      if (model.slots[s] >= 0) filled_slots.push_back(s);
    const int filled = filled_slots.empty()
                           ? -1
                           : filled_slots[random_.below(
                                 static_cast<int>(filled_slots.size()))];
    std::vector<Op> allowed{Op::throw_catch, Op::throw_catch};
    // Not a foreign exception: the runtime counts its rethrow as uncaught
    // and never uncounts it, with or without this library.
    if (top_is_ours) allowed.push_back(Op::rethrow);
    if (model.stack.empty()) allowed.push_back(Op::foreign);
    if (top_is_ours) allowed.insert(allowed.end(), 2, Op::capture);
    if (filled >= 0) allowed.insert(allowed.end(), {Op::drop, Op::rethrow_ptr});
    // A landing only where no handler runs: the runtime ends the newest
    // caught exception at the end of a handler, so a handler that went on
    // after a longjmp left exceptions above its own would end one of those.
    bool handlers_run = model.cleanups > 0;
    for (const Held &held : model.stack) handlers_run |= held.active;
    if (!handlers_run && nested) allowed.push_back(Op::landing);
    if (model.cleanups == 0 && model.landings > 0) allowed.push_back(Op::jump);
    if (threads_left) allowed.push_back(Op::spawn);
    if (model.cleanups == 0 && !model.children.empty())
      allowed.push_back(Op::join);
    if (model.cleanups == 0 && random_.chance(30)) allowed.push_back(Op::end);

    Node n = plan_.nodes[node];
    n.op = allowed[random_.below(static_cast<int>(allowed.size()))];
    Left left = Left::on;
    switch (n.op) {
      case Op::throw_catch: {
        n.id = new_id();
        if (nested && random_.chance(30)) {
          ++model.cleanups;
          block(model, depth + 1, 1 + random_.below(2), n.cleanup);
          --model.cleanups;
        }
        left = handler(model, depth, n, Kind::object, n.id);
        break;
      }
      case Op::rethrow:
        if (nested) left = body(model, depth, n);
        break;
      case Op::foreign:
        n.id = new_id();
        left = handler(model, depth, n, Kind::foreign, n.id);
        break;
      case Op::capture:
        n.slot = random_.below(kSlots);
        model.slots[n.slot] = model.stack.back().id;
        break;
      case Op::drop:
        n.slot = filled;
        model.slots[n.slot] = -1;
        break;
      case Op::rethrow_ptr:
        n.slot = filled;
        left = handler(model, depth, n, Kind::object, model.slots[filled]);
        break;
      case Op::landing:
        ++model.landings;
        left = body(model, depth, n);
        --model.landings;
        if (left == Left::jumped) left = Left::on;
        break;
      case Op::jump:
        left = Left::jumped;
        break;
      case Op::spawn: {
        int handed = -1;
        if (filled >= 0 && random_.chance(60)) {
          n.slot = filled;
          handed = model.slots[filled];
          model.slots[filled] = -1;
        }
        n.id = new_thread(handed);
        model.children.push_back(n.id);
        break;
      }
      case Op::join: {
        const int pick = random_.below(static_cast<int>(model.children.size()));
        n.id = model.children[pick];
        model.children.erase(model.children.begin() + pick);
        plan_.threads[n.id].joined_by_parent = true;
        break;
      }
      case Op::end:
        n.how = static_cast<How>(random_.below(can_cancel_ ? 3 : 2));
        left = Left::ended;
        break;
    }
    plan_.nodes[node] = n;
    return left;
  }

  // A handler's body, with the caught exception on the model's stack. A
  // longjmp or thread end out of the body leaves the exception caught.
  Left handler(Model &model, int depth, Node &n, Kind kind, int id) {
    const std::size_t at = model.stack.size();
    model.stack.push_back(Held{kind, id, true});
    const Left left = nested_body(model, depth, n);
    if (left == Left::on)
      model.stack.pop_back();
    else
      model.stack[at].active = false;
    return left;
  }

  Left nested_body(Model &model, int depth, Node &n) {
    return depth < kMaxDepth ? body(model, depth, n) : Left::on;
  }

  Left body(Model &model, int depth, Node &n) {
    int first = -1;
    const Left left = block(model, depth + 1, 1 + random_.below(3), first);
    n.body = first;
    return left;
  }

  Random random_;
  bool can_cancel_;
  Plan plan_;
};

// The flow as text, for a failure's report.
class Renderer {
 public:
  explicit Renderer(const Plan &plan) : plan_(plan) {}

  std::string flow() {
    for (std::size_t t = 0; t < plan_.threads.size(); ++t) {
      out_ += "thread " + std::to_string(t) + ":\n";
      block(plan_.threads[t].body, 1);
    }
    return std::move(out_);
  }

 private:
  void block(int node, std::size_t indent) {
    for (; node >= 0; node = plan_.nodes[node].next) line(node, indent);
  }

  void line(int node, std::size_t indent) {
    static const char *const ends[] = {"return", "pthread_exit",
                                       "cancellation"};
    const Node &n = plan_.nodes[node];
    const std::string id = "#" + std::to_string(n.id);
    const std::string slot = "slot " + std::to_string(n.slot);
    const std::string thread = "thread " + std::to_string(n.id);
    std::string text;
    switch (n.op) {
      case Op::throw_catch:
        text = "throw " + id;
        break;
      case Op::rethrow:
        text = "rethrow";
        break;
      case Op::foreign:
        text = "raise foreign " + id;
        break;
      case Op::capture:
        text = "capture into " + slot;
        break;
      case Op::drop:
        text = "drop " + slot;
        break;
      case Op::rethrow_ptr:
        text = "rethrow " + slot;
        break;
      case Op::landing:
        text = "landing";
        break;
      case Op::jump:
        text = "longjmp to the landing";
        break;
      case Op::spawn:
        text = "start " + thread + (n.slot >= 0 ? ", handing it " + slot : "");
        break;
      case Op::join:
        text = "join " + thread;
        break;
      case Op::end:
        text =
            std::string("end the thread by ") + ends[static_cast<int>(n.how)];
        break;
    }
    out_ += std::string(2 * indent, ' ') + text + "\n";
    if (n.cleanup >= 0) {
      out_ += std::string(2 * indent + 1, ' ') + "while unwinding:\n";
      block(n.cleanup, indent + 1);
    }
    if (n.body >= 0) {
      const bool landing = n.op == Op::landing;
      out_ += std::string(2 * indent + 1, ' ') +
              (landing ? "under it:\n" : "caught:\n");
      block(n.body, indent + 1);
    }
  }

  const Plan &plan_;
  std::string out_;
};

// The running flow: how often each object was destroyed, its threads, and
// what its checks found.
struct Run {
  struct Thread {
    Run *run;
    int index;
    pthread_t handle;
    std::exception_ptr handed;
  };

  explicit Run(const Plan &plan)
      : plan(plan),
        destroyed(new std::atomic<int>[plan.objects]()),
        holders(new std::atomic<int>[plan.objects]()),
        threads(plan.threads.size()) {
    for (std::size_t t = 0; t < threads.size(); ++t)
      threads[t] = Thread{this, static_cast<int>(t), {}, {}};
  }

  void fail(std::string what) {
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(std::move(what));
  }

  // One hold of id ends, after whatever held it let go: when it was the
  // last, the object must be destroyed. Each holder counts down only after
  // its own release, so the last to count down comes after every release,
  // and its read-modify-write of the count sees the destructor's count.
  void let_go(int id, const std::string &where) {
    if (id < 0 || --holders[id] != 0) return;
    const int times = destroyed[id];
    if (times != 1)
      fail(where + "#" + std::to_string(id) + " destroyed " +
           std::to_string(times) + " times once its last holder let go");
  }

  // What a thread held as it ended, released by its end.
  void ended(int thread, const std::string &where) {
    for (int id : plan.threads[thread].held_at_end) let_go(id, where);
  }

  const Plan &plan;
  std::unique_ptr<std::atomic<int>[]> destroyed;
  // Per object, the holds on it: entries of caught stacks and captures. A
  // thread's holds as it ends count until it is joined.
  std::unique_ptr<std::atomic<int>[]> holders;
  std::vector<Thread> threads;
  std::mutex mutex;
  std::vector<std::string> failures;
};

Run *running;  // set before the flow's threads start

struct Counted {
  int id;
  ~Counted() { ++running->destroyed[id]; }
};

void foreign_deleted(int id) { ++running->destroyed[id]; }

// A thread of the running flow, as the runner follows it.
struct Entry {
  __cxa_exception *entry;
  int id;
};

struct Ctx {
  Ctx(Run &run, int thread) : run(run), thread(thread) {}

  Run &run;
  int thread;
  std::vector<Entry> stack;  // the caught stack, oldest first
  unsigned in_flight = 0;    // thrown and not caught
  std::exception_ptr slots[kSlots];
  int slot_ids[kSlots] = {-1, -1, -1};
  std::jmp_buf *landing = nullptr;  // the innermost
  std::jmp_buf top;                 // the thread's start

  const Plan &plan() const { return run.plan; }

  std::string at(int node) const {
    return "thread " + std::to_string(thread) + ", at node " +
           std::to_string(node) + ": ";
  }

  void fail(int node, const std::string &what) { run.fail(at(node) + what); }

  // What must hold at every operation.
  void check(int node) {
    const unsigned ours = __cxxabiv1::__cxa_get_globals()->uncaughtExceptions;
    const int standard = std::uncaught_exceptions();
    if (ours != in_flight || standard != static_cast<int>(in_flight))
      fail(node, "uncaught count " + std::to_string(ours) + ", standard " +
                     std::to_string(standard) + ", the flow's " +
                     std::to_string(in_flight));
    const std::vector<__cxa_exception *> real = caught_stack();
    bool same = real.size() == stack.size();
    for (std::size_t i = 0; same && i < real.size(); ++i)
      same = real[i] == stack[i].entry;
    if (!same)
      fail(node, "caught stack of " + std::to_string(real.size()) +
                     " entries, not the flow's " +
                     std::to_string(stack.size()));
    for (const Entry &e : stack) alive(node, e.id);
    for (int id : slot_ids) alive(node, id);
  }

  void alive(int node, int id) {
    if (id >= 0 && run.destroyed[id] != 0)
      fail(node, "#" + std::to_string(id) + " destroyed while held");
  }

  void take(int id) { ++run.holders[id]; }
  void released(int node, int id) { run.let_go(id, at(node)); }
};

void run_block(Ctx &ctx, int node);

// Runs a block while a throw unwinds through its destructor.
struct UnwindingCleanup {
  Ctx &ctx;
  int block;
  ~UnwindingCleanup() {
    ++ctx.in_flight;
    run_block(ctx, block);
    --ctx.in_flight;
  }
};

void handle(Ctx &ctx, int node, __cxa_exception *entry, int id) {
  ctx.take(id);
  ctx.stack.push_back(Entry{entry, id});
  ctx.check(node);
  run_block(ctx, ctx.plan().nodes[node].body);
  ctx.stack.pop_back();
}

void *thread_main(void *arg);

void run_node(Ctx &ctx, int node) {
  const Node &n = ctx.plan().nodes[node];
  ctx.check(node);
  switch (n.op) {
    case Op::throw_catch:
      try {
        UnwindingCleanup cleanup{ctx, n.cleanup};
        throw Counted{n.id};
      } catch (Counted &caught) {
        handle(ctx, node, header_of(caught), n.id);
      }
      ctx.released(node, n.id);
      break;
    case Op::rethrow:
      try {
        throw;
      } catch (Counted &) {
        ctx.check(node);
        run_block(ctx, n.body);
      }
      break;
    case Op::foreign: {
      ForeignException *foreign = ForeignException::make(n.id, foreign_deleted);
      try {
        foreign->raise();
      } catch (...) {
        handle(ctx, node, foreign->entry(), n.id);
      }
      ctx.released(node, n.id);
      break;
    }
    case Op::capture: {
      const int old = ctx.slot_ids[n.slot];
      ctx.slots[n.slot] = std::current_exception();
      ctx.slot_ids[n.slot] = ctx.stack.back().id;
      ctx.take(ctx.slot_ids[n.slot]);
      if (!ctx.slots[n.slot]) ctx.fail(node, "nothing captured");
      ctx.released(node, old);
      break;
    }
    case Op::drop: {
      const int old = ctx.slot_ids[n.slot];
      ctx.slots[n.slot] = nullptr;
      ctx.slot_ids[n.slot] = -1;
      ctx.released(node, old);
      break;
    }
    case Op::rethrow_ptr: {
      const int id = ctx.slot_ids[n.slot];
      try {
        std::rethrow_exception(ctx.slots[n.slot]);
      } catch (Counted &caught) {
        __cxa_exception *top =
            __cxxabiv1::__cxa_get_globals()->caughtExceptions;
        if (caught.id != id || class_of(top->unwindHeader) != kDependentClass)
          ctx.fail(node, "rethrew another exception");
        handle(ctx, node, top, id);
      }
      ctx.released(node, id);
      break;
    }
    case Op::landing: {
      std::jmp_buf landing;
      std::jmp_buf *const outer = ctx.landing;
      ctx.landing = &landing;
      if (setjmp(landing) == 0) run_block(ctx, n.body);
      ctx.landing = outer;
      ctx.check(node);
      break;
    }
    case Op::jump:
      std::longjmp(*ctx.landing, 1);
    case Op::spawn: {
      Run::Thread &child = ctx.run.threads[n.id];
      if (n.slot >= 0) {
        child.handed = std::move(ctx.slots[n.slot]);
        ctx.slot_ids[n.slot] = -1;
      }
      if (pthread_create(&child.handle, nullptr, thread_main, &child) != 0)
        std::abort();
      break;
    }
    case Op::join:
      pthread_join(ctx.run.threads[n.id].handle, nullptr);
      ctx.run.ended(
          n.id, ctx.at(node) + "joined thread " + std::to_string(n.id) + "'s ");
      break;
    case Op::end:
      if (n.how == How::by_return) std::longjmp(ctx.top, 1);
      if (n.how == How::by_exit) pthread_exit(nullptr);
      pthread_cancel(pthread_self());
      pthread_testcancel();
      ctx.fail(node, "not cancelled");
      break;
  }
}

void run_block(Ctx &ctx, int node) {
  for (; node >= 0; node = ctx.plan().nodes[node].next) run_node(ctx, node);
}

void run_thread(Ctx &ctx) {
  if (setjmp(ctx.top) == 0) run_block(ctx, ctx.plan().threads[ctx.thread].body);
}

// The thread's captures live in its start's frame: they are let go as the
// thread ends, however it ends.
void *thread_main(void *arg) {
  Run::Thread &thread = *static_cast<Run::Thread *>(arg);
  Ctx ctx(*thread.run, thread.index);
  ctx.slots[0] = std::move(thread.handed);
  ctx.slot_ids[0] = thread.run->plan.threads[thread.index].handed_id;
  run_thread(ctx);
  return nullptr;
}

// The flow on show while it runs, for the report of a crash.
std::string showing;

void report_crash(int signal) {
  const char header[] = "\ntorture: crashed while running\n";
  if (write(2, header, sizeof header - 1) < 0 ||
      write(2, showing.data(), showing.size()) < 0) {
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

bool can_cancel() {
  return emulator_cannot(EmulatorFault::thread_cancel) == nullptr;
}

std::string replay_hint(std::uint64_t seed) {
  return "replay: " + std::string(::testing::internal::GetArgvs()[0]) +
         " --seed=" + std::to_string(seed) + "\n";
}

// Whether the heap is back where it was. Threads that allocate side by side
// may be handed a free block whose remainder is too small to split off, and
// the allocator counts it as in use: the figure may differ by that much.
// A block left behind in every flow adds up past it over a run.
bool heap_returned(std::size_t before) {
  const std::size_t slack = 4 * sizeof(std::size_t);
  const std::size_t now = heap_in_use();
  return now + slack >= before && now <= before + slack;
}

// Runs the flow of one seed; gives the failures' report, empty when none.
std::string run_flow(std::uint64_t seed, bool print) {
  const Plan plan = Generator(seed, can_cancel()).make();
  const std::string flow = "seed " + std::to_string(seed) + ", flow:\n" +
                           Renderer(plan).flow() + replay_hint(seed);
  showing.assign(flow.data(), flow.size());  // within its reserved room
  if (print) std::fputs(showing.c_str(), stdout);
  Run run(plan);
  running = &run;
  const std::size_t heap_before = heap_in_use();
  if (pthread_create(&run.threads[0].handle, nullptr, thread_main,
                     &run.threads[0]) != 0)
    std::abort();
  for (std::size_t t = 0; t < plan.threads.size(); ++t) {
    if (plan.threads[t].joined_by_parent) continue;
    pthread_join(run.threads[t].handle, nullptr);
    run.ended(static_cast<int>(t),
              "thread " + std::to_string(t) + ", joined at the end: ");
  }
  running = nullptr;  // every thread of the flow has ended
  for (int id = 0; id < plan.objects; ++id)
    if (run.destroyed[id] != 1)
      run.fail("at the end: #" + std::to_string(id) + " destroyed " +
               std::to_string(run.destroyed[id]) + " times");
  if (!heap_returned(heap_before))
    run.fail("at the end: heap in use " + std::to_string(heap_in_use()) +
             " bytes, " + std::to_string(heap_before) + " before");
  std::string report;
  for (const std::string &failure : run.failures) report += failure + "\n";
  return report.empty() ? report : report + showing;
}

// Starts as many threads at once as a flow may have, each throwing and
// ending as flows do, so that the caches of the thread library and the
// runtime, and the unwinder that thread exit loads, are in place before the
// heap is first measured.
void warm_up() {
  struct Start {
    pthread_barrier_t *all_started;
    int end;
  };
  // The futex words inside need 4-byte alignment, more than m68k gives the
  // type (2): the kernel refuses a word at 2 mod 4 and the C library aborts.
  // The strictest of the two specifiers holds, so no target gets less than
  // the type's own.
  alignas(4) alignas(pthread_barrier_t) pthread_barrier_t all_started;
  pthread_barrier_init(&all_started, nullptr, kMaxThreads);
  std::vector<Start> starts(kMaxThreads);
  std::vector<pthread_t> threads(kMaxThreads);
  const auto run = [](void *arg) -> void * {
    const Start &start = *static_cast<Start *>(arg);
    pthread_barrier_wait(start.all_started);
    try {
      throw 1;
    } catch (int) {
      std::exception_ptr held = std::current_exception();
      leave_caught(1, [](int i) { return i; });
      if (start.end == 1) pthread_exit(nullptr);
      if (start.end == 2 && can_cancel()) {
        pthread_cancel(pthread_self());
        pthread_testcancel();
      }
    }
    return nullptr;
  };
  for (int i = 0; i < kMaxThreads; ++i) {
    starts[i] = Start{&all_started, i % 3};
    pthread_create(&threads[i], nullptr, run, &starts[i]);
  }
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  pthread_barrier_destroy(&all_started);
}

std::uint64_t first_seed = 1;
long flow_count = -1;  // -1: the stress count
bool print_flows = false;

TEST(Torture, RandomFlowsKeepEveryInvariant) {
  SKIP_IF_EMULATOR_CANNOT(EmulatorFault::random_flows);
  ASSERT_TRUE(heap_is_exact()) << "run with " EH_GLOBALS_HEAP_TUNABLES;
  const long flows = flow_count >= 0 ? flow_count : stress_count(5000, 50);
  std::signal(SIGSEGV, report_crash);
  std::signal(SIGBUS, report_crash);
  std::signal(SIGABRT, report_crash);
  warm_up();
  warm_up();
  showing.reserve(1 << 14);  // it must not grow in between
  const std::size_t heap_before = heap_in_use();
  int failed = 0;
  for (long i = 0; i < flows && failed < 3; ++i) {
    const std::string report = run_flow(first_seed + i, print_flows);
    if (!report.empty()) {
      ADD_FAILURE() << report;
      ++failed;
    }
  }
  EXPECT_TRUE(failed > 0 || heap_returned(heap_before))
      << "heap in use " << heap_in_use() << " bytes after the flows, "
      << heap_before << " before";
  std::printf("%ld flows from seed %llu\n", flows,
              static_cast<unsigned long long>(first_seed));
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    unsigned long long seed = 0;
    long count = 0;
    if (std::sscanf(argv[i], "--seed=%llu", &seed) == 1) {
      first_seed = seed;
      flow_count = 1;
      print_flows = true;
    } else if (std::sscanf(argv[i], "--seeds=%llu:%ld", &seed, &count) == 2) {
      first_seed = seed;
      flow_count = count;
    } else {
      std::fprintf(
          stderr,
          "usage: %s [gtest options] [--seed=N | --seeds=FIRST:COUNT]\n",
          argv[0]);
      return 2;
    }
  }
  return RUN_ALL_TESTS();
}
