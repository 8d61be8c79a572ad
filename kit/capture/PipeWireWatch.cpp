#include "PipeWireWatch.h"

#include <pipewire/pipewire.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

// How often a daemon is looked for while none answers: a restart takes about a second.
constexpr long kRetryNanoseconds = 500L * 1000 * 1000;

}  // namespace

// Everything here but the counts belongs to the loop's thread, or to whoever holds its lock.
struct PipeWireWatch::Connection {
  ~Connection();

  bool start();
  void connect();
  void disconnect();
  static void onInfo(void* data, const pw_core_info* info);
  static void onError(void* data, uint32_t id, int seq, int res, const char* message);
  static void onTimer(void* data, uint64_t expirations);

  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook coreListener{};
  spa_source* timer = nullptr;
  bool broken = false;    // the connection closed: let go of it at the next timer
  bool answered = false;  // this connection's daemon said who it is
  bool missing = false;   // no daemon answered since start() or since the last loss
  std::atomic<unsigned> losses{0};
  std::atomic<unsigned> arrivals{0};
};

PipeWireWatch::PipeWireWatch() : connection(std::make_unique<Connection>()) {}

PipeWireWatch::~PipeWireWatch() = default;

bool PipeWireWatch::start() { return connection->start(); }

unsigned PipeWireWatch::losses() const { return connection->losses.load(); }

unsigned PipeWireWatch::arrivals() const { return connection->arrivals.load(); }

bool PipeWireWatch::Connection::start() {
  pw_init(nullptr, nullptr);
  loop = pw_thread_loop_new("mr-pipewire-watch", nullptr);
  if (loop == nullptr) return false;
  context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
  if (context == nullptr) return false;
  pw_thread_loop_lock(loop);
  // Tried at once, so that a daemon already running counts as the one the provider saw.
  connect();
  missing = core == nullptr;
  timer = pw_loop_add_timer(pw_thread_loop_get_loop(loop), &Connection::onTimer, this);
  timespec every{0, kRetryNanoseconds};
  pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &every, &every, false);
  pw_thread_loop_unlock(loop);
  return pw_thread_loop_start(loop) == 0;
}

PipeWireWatch::Connection::~Connection() {
  if (loop != nullptr) pw_thread_loop_stop(loop);
  disconnect();
  if (context != nullptr) pw_context_destroy(context);
  if (loop != nullptr) pw_thread_loop_destroy(loop);
}

// Connecting only says hello: it fails at once when no daemon listens.
void PipeWireWatch::Connection::connect() {
  static const pw_core_events events = {PW_VERSION_CORE_EVENTS,
                                        &Connection::onInfo,
                                        nullptr,
                                        nullptr,
                                        &Connection::onError,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
  core = pw_context_connect(context, nullptr, 0);
  if (core == nullptr) return;
  broken = false;
  answered = false;
  pw_core_add_listener(core, &coreListener, &events, this);
}

void PipeWireWatch::Connection::disconnect() {
  if (core == nullptr) return;
  spa_hook_remove(&coreListener);
  pw_core_disconnect(core);
  core = nullptr;
}

void PipeWireWatch::Connection::onInfo(void* data, const pw_core_info*) {
  auto* self = static_cast<Connection*>(data);
  if (self->answered) return;
  self->answered = true;
  if (!self->missing) return;
  self->missing = false;
  self->arrivals.fetch_add(1);
}

// The daemon going away reads as a broken pipe on the core itself.
void PipeWireWatch::Connection::onError(void* data, uint32_t id, int, int res, const char*) {
  auto* self = static_cast<Connection*>(data);
  if (id != PW_ID_CORE || res != -EPIPE || self->broken) return;
  self->broken = true;
  if (self->answered && !self->missing) self->losses.fetch_add(1);
  self->missing = true;
}

// The broken connection is let go of here, outside its own callbacks.
void PipeWireWatch::Connection::onTimer(void* data, uint64_t) {
  auto* self = static_cast<Connection*>(data);
  if (self->broken) self->disconnect();
  if (self->core == nullptr) self->connect();
}
